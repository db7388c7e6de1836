// The stand-in server's world: members, their albums and photos. Tests build small worlds of
// their own; the demo uses the generated one. Extend the records with what your methods need.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw::standin {

struct Member {
  std::string nsid;
  std::string username;
  std::string realname;
  std::string location;
  std::string iconserver = "0";  // "0" with iconfarm 0: no icon
  uint32_t iconfarm = 0;
  // Flickr's OAuth token pair of this member, as the sign-in hands it out.
  std::string token;
  std::string token_secret;
};

struct Photo {
  std::string id;
  std::string owner;  // nsid of a Member
  std::string title;
  std::string description;
  std::string server;
  std::string secret;
  uint32_t farm = 66;
  int license = 0;              // licence id 0..10
  std::string media = "photo";  // "photo" or "video"
  std::string ext = "jpg";
  std::string bytes;  // the media file's content
  bool can_download = true;
};

struct Album {
  std::string id;
  std::string owner;  // nsid of a Member
  std::string title;
  std::string description;
  std::string primary;  // id of the cover photo
  std::vector<std::string> photo_ids;
};

// Where each photo stands in `photos`, so that a listing of thousands of photos is not a
// search per photo. Built on demand, checked on every hit (the suites edit `photos` freely), and
// never copied: a copy of the world builds its own.
class PhotoIndex {
 public:
  PhotoIndex() = default;
  PhotoIndex(const PhotoIndex&) {}
  PhotoIndex& operator=(const PhotoIndex&) { return *this; }
  const Photo* find(const std::vector<Photo>& photos, std::string_view id) const;

 private:
  mutable std::mutex lock_;
  mutable std::unordered_map<std::string, size_t> at_;
};

struct SampleData;

// The photos of each album that exist, in the album's order, so that the pages of a big album
// are not each a look-up of all its photos. The first page of a listing always looks them up
// afresh; a later page takes what the first found while the photo and album lists keep their
// size and place and the page's own photos are still the album's. Never copied, like PhotoIndex.
class AlbumPhotos {
 public:
  struct Hit {
    size_t in_album = 0;   // position in the album's photo_ids
    size_t in_photos = 0;  // position in the world's photos
  };
  using Hits = std::shared_ptr<const std::vector<Hit>>;

  AlbumPhotos() = default;
  AlbumPhotos(const AlbumPhotos&) {}
  AlbumPhotos& operator=(const AlbumPhotos&) { return *this; }
  // The album's existing photos, the ones of [first, first + count) checked.
  Hits of(const SampleData& data, const Album& album, bool afresh, size_t first,
          size_t count) const;

 private:
  struct Entry {
    const Photo* photos_at = nullptr;
    size_t photos_size = 0;
    const std::string* ids_at = nullptr;
    size_t ids_size = 0;
    Hits hits;
  };
  mutable std::mutex lock_;
  mutable std::unordered_map<std::string, Entry> albums_;
};

struct SampleData {
  std::vector<Member> members;
  std::vector<Album> albums;
  std::vector<Photo> photos;
  // The member whom the authorize page signs in (index into `members`).
  size_t signing_in = 0;
  PhotoIndex photo_index{};
  AlbumPhotos album_photos{};

  const Member* member(std::string_view nsid) const;
  const Member* member_by_token(std::string_view token) const;
  const Album* album(std::string_view id) const;
  const Photo* photo(std::string_view id) const;

  // Two members, a few albums and photos: enough for most suites.
  static SampleData small();
  // A larger generated world for `make run`.
  static SampleData demo();
};

}  // namespace tw::standin
