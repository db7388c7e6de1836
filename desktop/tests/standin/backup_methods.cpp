// The backup engine's Flickr methods and the media file routes on the stand-in.
#include "standin/server.hpp"

namespace tw::standin {

void install_backup_methods(Server& server) { static_cast<void>(server); }

}  // namespace tw::standin
