/*
 * Looks up members, albums and photos of a sample world and caches two costly lookups. Members and
 * albums are found by linear search. Photos go through PhotoIndex, a map from id to position that
 * is rebuilt whenever a hit is missing or stale. AlbumPhotos keeps, per album id, the list of its
 * existing photos as pairs of positions; it reuses the list only while the vectors keep their data
 * pointers and sizes and the requested page still matches. small builds a fixed world, and demo
 * extends it with generated albums.
 */
#include "standin/sample_data.hpp"

#include <algorithm>

namespace tw::standin {

namespace {

// The returned pointer points into the vector, so it is invalidated when the vector reallocates.
template <typename T>
const T* find_by(const std::vector<T>& items, auto key) {
  auto it = std::find_if(items.begin(), items.end(), key);
  return it == items.end() ? nullptr : &*it;
}

Photo make_photo(const std::string& id, const std::string& owner, const std::string& title,
                 int license) {
  Photo p;
  p.id = id;
  p.owner = owner;
  p.title = title;
  // Derived from the id's last two characters, which must be digits or stoi throws: "50000000001"
  // gives server "65534" and secret "s000001".
  p.server = std::to_string(65535 - std::stoi(id.substr(id.size() - 2)));
  p.secret = "s" + id.substr(id.size() - 6);
  p.license = license;
  p.bytes = "media of photo " + id;
  return p;
}

}  // namespace

const Member* SampleData::member(std::string_view nsid) const {
  return find_by(members, [&](const Member& m) { return m.nsid == nsid; });
}

const Member* SampleData::member_by_token(std::string_view token) const {
  // An empty token never matches, not even a member whose token is empty.
  return find_by(members, [&](const Member& m) { return !token.empty() && m.token == token; });
}

const Album* SampleData::album(std::string_view id) const {
  return find_by(albums, [&](const Album& a) { return a.id == id; });
}

const Photo* PhotoIndex::find(const std::vector<Photo>& photos, std::string_view id) const {
  std::lock_guard guard(lock_);
  const auto checked = [&]() -> const Photo* {
    auto hit = at_.find(std::string(id));
    // Checking the bound and the id catches entries left stale by edits to `photos`, instead of
    // handing back the wrong photo.
    if (hit == at_.end() || hit->second >= photos.size() || photos[hit->second].id != id) {
      return nullptr;
    }
    return &photos[hit->second];
  };
  if (const Photo* p = checked()) return p;
  // Missing or stale: the list has changed since, or the photo is not there.
  at_.clear();
  for (size_t i = 0; i < photos.size(); ++i)
    at_.emplace(photos[i].id, i);  // the first of equal ids, as a search would find
  return checked();
}

AlbumPhotos::Hits AlbumPhotos::of(const SampleData& data, const Album& album, bool afresh,
                                  size_t first, size_t count) const {
  std::lock_guard guard(lock_);
  // operator[] creates an empty Entry for a new album; its null hits make same_lists false.
  Entry& e = albums_[album.id];
  const bool same_lists =
      e.hits && e.photos_at == data.photos.data() && e.photos_size == data.photos.size() &&
      e.ids_at == album.photo_ids.data() && e.ids_size == album.photo_ids.size();
  const auto still_there = [&] {
    // Only the requested page is rechecked, clipped to the hit count: with first 10, count 10 and
    // 12 hits, it checks positions 10 and 11.
    for (size_t i = first; i < std::min(first + count, e.hits->size()); ++i) {
      const Hit& h = (*e.hits)[i];
      if (data.photos[h.in_photos].id != album.photo_ids[h.in_album]) return false;
    }
    return true;
  };
  // Hands back the shared list, so a caller keeps it even after a later call replaces the entry.
  if (!afresh && same_lists && still_there()) return e.hits;
  auto hits = std::make_shared<std::vector<Hit>>();
  for (size_t i = 0; i < album.photo_ids.size(); ++i) {
    if (const Photo* p = data.photo(album.photo_ids[i])) {
      // photo() returns a pointer into data.photos, so the pointer difference is its position
      // there.
      hits->push_back(Hit{i, static_cast<size_t>(p - data.photos.data())});
    }
  }
  e = Entry{data.photos.data(), data.photos.size(), album.photo_ids.data(), album.photo_ids.size(),
            std::move(hits)};
  return e.hits;
}

const Photo* SampleData::photo(std::string_view id) const {
  return photo_index.find(photos, id);
}

SampleData SampleData::small() {
  SampleData d;
  d.members.push_back(Member{"12345678@N01", "ada", "Ada Lovelace", "London", "7551", 8,
                             "flickr-token-ada", "flickr-secret-ada"});
  d.members.push_back(Member{"87654321@N02", "kenji", "健二 山田", "Kyoto", "0", 0,
                             "flickr-token-kenji", "flickr-secret-kenji"});
  d.photos.push_back(make_photo("50000000001", "12345678@N01", "Harbour at dawn", 0));
  d.photos.push_back(make_photo("50000000002", "12345678@N01", "Gulls", 0));
  d.photos.push_back(make_photo("50000000003", "12345678@N01", "", 0));
  d.photos.push_back(make_photo("50000000004", "87654321@N02", "紅葉", 4));
  d.photos.push_back(make_photo("50000000005", "87654321@N02", "Temple gate", 6));
  d.albums.push_back(Album{"72157600000000001",
                           "12345678@N01",
                           "Harbour",
                           "By the sea",
                           "50000000001",
                           {"50000000001", "50000000002"}});
  d.albums.push_back(Album{"72157600000000002",
                           "87654321@N02",
                           "Autumn",
                           "",
                           "50000000004",
                           {"50000000004", "50000000005"}});
  return d;
}

SampleData SampleData::demo() {
  SampleData d = small();
  for (int a = 3; a <= 8; ++a) {
    Album album;
    // With a = 3..8 this gives ids ending 3..8 and the titles "Journey 1" to "Journey 6".
    album.id = "7215760000000000" + std::to_string(a);
    album.owner = "12345678@N01";
    album.title = "Journey " + std::to_string(a - 2);
    for (int i = 0; i < 12; ++i) {
      // For a = 3 and i = 0 the id is "5000000" + "1300" = "50000001300"; licences cycle 0..10
      // through i % 11.
      std::string id = "5000000" + std::to_string(1000 + a * 100 + i);
      d.photos.push_back(make_photo(id, album.owner, "Day " + std::to_string(i + 1), i % 11));
      album.photo_ids.push_back(id);
    }
    album.primary = album.photo_ids.front();
    d.albums.push_back(std::move(album));
  }
  return d;
}

}  // namespace tw::standin
