// Answers held back until a suite lets them go, for flows that must act while the program
// waits on the stand-in. While a key is held, every request that passes it waits; a suite
// sees how many have come, acts, and releases the key. A held request that nothing releases
// goes on by itself after its bound (tw::test::kHoldBound), so the program is never stuck on
// a flow's mistake, and is noted: a suite asks `ran_out()` at its end and fails when any did.
//
//   holds.hold("media");                                  // every media file waits from now on
//   holds.pass({"media", "media/50000000001"});           // on the serving thread
//   holds.arrived("media");                               // 1
//   holds.release("media");                               // it goes on; later ones are not held
//   holds.ran_out();                                      // {}: none went on by itself
//
// Keys are the servers' own: the API server passes each request's path and Flickr method, the
// media host "media" and "media/{photo id}" before a file's head, and a fault's own key before
// its body's last piece.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/support.hpp"

namespace tw::standin {

class Holds {
 public:
  // How long a held request waits for its release before it goes on by itself.
  explicit Holds(std::chrono::milliseconds bound = test::kHoldBound) : bound_(bound) {}

  // Requests that pass `key` from now on wait until it is released; the count starts again.
  // Holding a key that is held already changes nothing: the requests waiting at it go on at
  // its one release, and the count goes on. (A fresh hold there would leave them waiting for a
  // release that no longer names them.)
  void hold(const std::string& key);
  // Those waiting at `key` go on, and later ones pass.
  void release(const std::string& key);
  void release_all();
  // How many requests have come to `key` since it was last held.
  size_t arrived(const std::string& key) const;
  // Waits at every held key among `keys` (empty ones are none) until it is released, at most
  // the bound in all.
  void pass(std::initializer_list<std::string_view> keys);
  // The key of every request that went on at the bound without a release, in the order they
  // did. A release, `release_all` included, does not take them back.
  std::vector<std::string> ran_out() const;

 private:
  struct Gate {
    bool open = false;
    size_t arrived = 0;
  };
  const std::chrono::milliseconds bound_;
  mutable std::mutex lock_;
  std::condition_variable opened_;
  std::map<std::string, std::shared_ptr<Gate>, std::less<>> gates_;
  std::vector<std::string> ran_out_;
};

}  // namespace tw::standin
