// Answers held back until a suite lets them go, for flows that must act while the program
// waits on the stand-in. While a key is held, every request that passes it waits; a suite
// sees how many have come, acts, and releases the key. A held request goes on by itself after
// tw::test::kFailureBound, so a flow that never lets go still ends.
//
//   holds.hold("media");                                  // every media file waits from now on
//   holds.pass({"media", "media/50000000001"});           // on the serving thread
//   holds.arrived("media");                               // 1
//   holds.release("media");                               // it goes on; later ones are not held
//
// Keys are the servers' own: the API server passes each request's path and Flickr method, the
// media host "media" and "media/{photo id}" before a file's head, and a fault's own key before
// its body's last piece.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tw::standin {

class Holds {
 public:
  // Requests that pass `key` from now on wait until it is released; the count starts again.
  void hold(const std::string& key);
  // Those waiting at `key` go on, and later ones pass.
  void release(const std::string& key);
  void release_all();
  // How many requests have come to `key` since it was last held.
  size_t arrived(const std::string& key) const;
  // Waits at every held key among `keys` (empty ones are none) until it is released, at most
  // the failure bound in all.
  void pass(std::initializer_list<std::string_view> keys);

 private:
  struct Gate {
    bool open = false;
    size_t arrived = 0;
  };
  mutable std::mutex lock_;
  std::condition_variable opened_;
  std::map<std::string, std::shared_ptr<Gate>, std::less<>> gates_;
};

}  // namespace tw::standin
