// The stand-in's file host for the backup engine's media: generated JPEG, PNG and MP4 files of
// any size, streamed without holding them in memory, with faults per photo.
#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "platform/image_metadata.hpp"
#include "platform/text.hpp"
#include "standin/backup_methods.hpp"

namespace tw::standin {
namespace {

// An 8x8 grey baseline JPEG and a 1x1 grey PNG: the skeletons that padding is added to.
constexpr std::string_view kJpeg{
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00"
    "\x43\x00\x10\x0b\x0c\x0e\x0c\x0a\x10\x0e\x0d\x0e\x12\x11\x10\x13\x18\x28\x1a\x18\x16\x16\x18"
    "\x31\x23\x25\x1d\x28\x3a\x33\x3d\x3c\x39\x33\x38\x37\x40\x48\x5c\x4e\x40\x44\x57\x45\x37\x38"
    "\x50\x6d\x51\x57\x5f\x62\x67\x68\x67\x3e\x4d\x71\x79\x70\x64\x78\x5c\x65\x67\x63\xff\xc0\x00"
    "\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x01\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x1f\xff\xd9",
    159};
// The PNG skeleton's first kPngHeadEnd bytes come before any added chunk, and the rest follows all
// of them.
constexpr std::string_view kPng{
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x00\x00\x00\x00\x3a\x7e\x9b\x55\x00\x00\x00\x0a\x49\x44\x41\x54\x08\xd7\x63\xa8\x03"
    "\x00\x00\x80\x00\x7f\xce\x4b\x8c\xa4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    67};
constexpr size_t kPngHeadEnd = 33;  // signature and IHDR

// Scrambles a 64-bit value by an add followed by xor-shift and multiply rounds. `fill` feeds it
// the seed xored with a word index, so each 8-byte word of a random piece depends only on the
// photo and the word's position.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Folds each byte of the id into a 64-bit value by xor then multiply, so the same id always gives
// the same seed and therefore the same file bytes.
uint64_t seed_of(std::string_view id) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : id)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

// A file as pieces: fixed bytes, or pseudo-random bytes that depend on the absolute offset.
struct Piece {
  // The absolute offset of the piece's first byte in the file.
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string fixed;   // empty: random
  bool no_ff = false;  // random bytes of JPEG scan data never form a marker
};

// Describes a file as consecutive pieces with no gaps and produces any byte range on demand, so a
// large file is never held whole. `fixed` and `random` only append at the end, which keeps the
// pieces sorted by offset for the search in `fill`.
class Layout {
 public:
  explicit Layout(uint64_t seed) : seed_(seed) {}
  void fixed(std::string bytes) {
    const uint64_t n = bytes.size();
    pieces_.push_back(Piece{end_, n, std::move(bytes)});
    end_ += n;
  }
  void random(uint64_t n, bool no_ff = false) {
    if (n == 0) return;
    pieces_.push_back(Piece{end_, n, {}, no_ff});
    end_ += n;
  }
  uint64_t size() const { return end_; }

  void fill(uint64_t offset, char* out, size_t n) const {
    // upper_bound finds the first piece that starts after `offset`, and stepping back gives the
    // piece that holds it. With pieces at 0, 2 and 159, offset 100 finds the piece at 159 and
    // steps back to the one at 2.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                               [](uint64_t o, const Piece& p) { return o < p.offset; });
    if (it != pieces_.begin()) --it;
    while (n > 0 && it != pieces_.end()) {
      // After the first piece, `offset` has advanced exactly to the next piece's start, so
      // `within` is 0 there.
      const uint64_t within = offset - it->offset;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, it->size - within));
      if (!it->fixed.empty()) {
        std::memcpy(out, it->fixed.data() + within, take);
      } else {
        for (size_t i = 0; i < take;) {
          // Bytes come from the word that holds the absolute offset. Offset 13 takes word 1 (13 /
          // 8) from byte 5 onward and then moves on to word 2, so any split of a range yields the
          // same bytes.
          const uint64_t at = offset + i;
          const uint64_t word = mix(seed_ ^ (at / 8));
          for (uint64_t b = at % 8; b < 8 && i < take; ++b, ++i) {
            out[i] = static_cast<char>((word >> (8 * b)) & 0xff);
          }
        }
        // The replacement is applied after generation, so the bytes still depend only on their
        // position.
        if (it->no_ff) std::replace(out, out + take, '\xff', '\xfe');
      }
      out += take;
      offset += take;
      n -= take;
      ++it;
    }
  }

  // Builds the whole file in memory; only PNG filler and whole-file comparisons use it.
  std::string whole() const {
    std::string out(static_cast<size_t>(end_), '\0');
    fill(0, out.data(), out.size());
    return out;
  }

 private:
  uint64_t seed_;
  uint64_t end_ = 0;
  std::vector<Piece> pieces_;
};

void put16le(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void put32le(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put32be(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A little-endian TIFF block: IFD0 with Make, Orientation 6 and optionally ImageDescription.
std::string tiff_block(const MediaFile& f) {
  // Only the byte-order mark and a first-IFD offset, with no IFD behind them, for a file whose
  // metadata cannot be read.
  if (f.broken_exif) return std::string("II*\0\xff\xff\xff\x7f", 8);
  struct Tag {
    uint16_t tag;
    uint16_t type;
    std::string value;  // ASCII with its NUL, or a SHORT
  };
  std::vector<Tag> tags;
  // Tags are added in ascending tag order, as entries of a TIFF IFD are kept. Type 2 is ASCII and
  // type 3 is SHORT.
  if (f.description) tags.push_back({0x010e, 2, *f.description + '\0'});
  tags.push_back({0x010f, 2, std::string("Tarnwick Test Camera") + '\0'});
  tags.push_back({0x0112, 3, std::string("\x06\x00", 2)});
  std::string out("II*\0", 4);
  put32le(out, 8);
  // The IFD has a 2-byte entry count, 12 bytes per entry and a 4-byte next-IFD offset. With three
  // tags that is 42 bytes, so value data starts at 8 + 42 = 50, counted from the TIFF header's
  // start.
  const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  uint32_t data_at = 8 + ifd_size;
  std::string data;
  put16le(out, static_cast<uint16_t>(tags.size()));
  for (const auto& t : tags) {
    put16le(out, t.tag);
    put16le(out, t.type);
    // An ASCII count includes its NUL; a SHORT counts one value.
    const uint32_t count = t.type == 2 ? static_cast<uint32_t>(t.value.size()) : 1;
    put32le(out, count);
    // A value of four bytes or less sits in the entry itself, padded with zeros. A longer one is
    // stored after the IFD, and the entry holds its offset instead.
    if (t.value.size() <= 4) {
      std::string v = t.value;
      v.resize(4, '\0');
      out += v;
    } else {
      put32le(out, data_at + static_cast<uint32_t>(data.size()));
      data += t.value;
      // Keeps every stored value at an even offset, as TIFF word alignment asks.
      if (data.size() % 2) data += '\0';
    }
  }
  // A zero next-IFD offset ends the chain after IFD0.
  put32le(out, 0);
  return out + data;
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out;
  put32be(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length.
  const std::string typed = std::string(type) + std::string(data);
  out += typed;
  put32be(out, png_chunk_crc(typed));
  return out;
}

Layout layout_of(const std::string& id, const MediaFile& f) {
  Layout l(seed_of(id));
  switch (f.kind) {
    case MediaFile::Kind::raw:
      l.fixed(f.raw);
      break;
    case MediaFile::Kind::jpeg: {
      // The skeleton's first two bytes open the file; an APP1 block may follow before the rest.
      l.fixed(std::string(kJpeg.substr(0, 2)));
      if (f.exif || f.description || f.broken_exif) {
        const std::string body = std::string("Exif\0\0", 6) + tiff_block(f);
        std::string app1("\xff\xe1", 2);
        // The segment length is big-endian and counts its own two bytes plus the body, but not the
        // marker.
        app1 += static_cast<char>((body.size() + 2) >> 8);
        app1 += static_cast<char>((body.size() + 2) & 0xff);
        l.fixed(app1 + body);
      }
      // The bulk of a photo is its scan data: the skeleton up to its scan, padding, the end.
      const std::string_view head = kJpeg.substr(2, kJpeg.size() - 4);
      l.fixed(std::string(head));
      // The trailing two bytes are counted in advance. With no APP1 the fixed bytes are 159, so a
      // requested size of 10000 gets 9841 bytes of padding, and a size below the fixed total gives
      // the bare skeleton.
      const uint64_t fixed_size = l.size() + 2;
      l.random(f.size > fixed_size ? f.size - fixed_size : 0, true);
      l.fixed(std::string(kJpeg.substr(kJpeg.size() - 2)));
      break;
    }
    case MediaFile::Kind::png: {
      l.fixed(std::string(kPng.substr(0, kPngHeadEnd)));
      if (f.exif || f.description || f.broken_exif) l.fixed(png_chunk("eXIf", tiff_block(f)));
      const uint64_t rest = kPng.size() - kPngHeadEnd;
      // The 12 bytes are the filler chunk's length, type and CRC, so the chunk is added only when
      // at least one data byte fits. Size 1000 with no metadata gives 33 head bytes, 921 filler
      // bytes in a 933-byte chunk and 34 tail bytes, exactly 1000.
      if (f.size > l.size() + rest + 12) {
        // A private ancillary chunk; its CRC needs its bytes, so PNG files stay small.
        Layout filler(seed_of(id));
        filler.random(f.size - l.size() - rest - 12);
        l.fixed(png_chunk("prVt", filler.whole()));
      }
      l.fixed(std::string(kPng.substr(kPngHeadEnd)));
      break;
    }
    case MediaFile::Kind::mp4: {
      std::string ftyp;
      // A 24-byte ftyp box followed by an 8-byte mdat header makes the 32 fixed bytes, so the
      // payload is the requested size minus 32.
      put32be(ftyp, 24);
      ftyp += "ftypisom";
      put32be(ftyp, 0x200);
      ftyp += "isomiso2";
      l.fixed(ftyp);
      const uint64_t payload = f.size > 32 ? f.size - 32 : 0;
      std::string mdat;
      // The box size counts the mdat's own 8-byte header.
      put32be(mdat, static_cast<uint32_t>(payload + 8));
      mdat += "mdat";
      l.fixed(mdat);
      l.random(payload);
      break;
    }
  }
  return l;
}

// Raw files, like JPEG, are served as image/jpeg.
std::string content_type_of(const MediaFile& f) {
  switch (f.kind) {
    case MediaFile::Kind::png:
      return "image/png";
    case MediaFile::Kind::mp4:
      return "video/mp4";
    default:
      return "image/jpeg";
  }
}

}  // namespace

std::string media_content(const std::string& photo_id, const MediaFile& file) {
  return layout_of(photo_id, file).whole();
}

// Recorded header names are lowercased, so the lookup ignores case; a missing header gives an
// empty string.
std::string MediaRequest::header(std::string_view name) const {
  const std::string lower = ascii_lower(name);
  for (const auto& [k, v] : headers) {
    if (k == lower) return v;
  }
  return "";
}

MediaHost::MediaHost(std::shared_ptr<LoadGauge> load)
    : load_(std::move(load)), http_(std::make_unique<httplib::Server>()) {
  // A held request occupies a pool thread while it waits in `pass`, so this pool limits how many
  // can wait at once.
  http_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  http_->set_keep_alive_timeout(2);
  // Bodies go out in many writes; without this each can wait for a delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // "/media/ID_rest" yields the ID before the first underscore, and "/play/X/ID" yields its last
    // segment. Any other path leaves the id empty.
    static const std::regex kMedia(R"(/media/([^_/]+)_[^/]*)");
    static const std::regex kPlay(R"(/play/[^/]+/([^/]+))");
    std::smatch m;
    std::string id;
    if (std::regex_match(req.path, m, kMedia) || std::regex_match(req.path, m, kPlay)) id = m[1];
    serve(req.path, id, &req, &res);
  });
}

MediaHost::~MediaHost() {
  stop();
}

// Port 0 lets the library pick a free port; the port actually bound is kept for `base_url`.
Status MediaHost::start(uint16_t port) {
  const int bound = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                              : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail("media host: cannot listen");
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // Waits until the listening thread runs, so a request made right after `start` returns finds the
  // server serving.
  while (!http_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void MediaHost::stop() {
  {
    std::lock_guard guard(lock_);
    // Releases every hold first, so handlers waiting in `pass` return at once and the join does
    // not wait out their bound.
    if (holds_) holds_->release_all();
  }
  if (thread_.joinable()) {
    http_->stop();
    thread_.join();
  }
}

std::string MediaHost::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string MediaHost::media_path(std::string_view id, std::string_view secret,
                                  std::string_view suffix, std::string_view ext) {
  return "/media/" + std::string(id) + "_" + std::string(secret) + "_" + std::string(suffix) + "." +
         std::string(ext);
}

void MediaHost::add(const std::string& photo_id, MediaFile file) {
  std::lock_guard guard(lock_);
  files_[photo_id] = std::move(file);
}

void MediaHost::fault(const std::string& photo_id, MediaFault f, int times) {
  std::lock_guard guard(lock_);
  // Queues `times` copies of the fault; each request for that photo uses up the front one.
  for (int i = 0; i < times; ++i)
    faults_[photo_id].push_back(f);
}

void MediaHost::hold_with(std::shared_ptr<Holds> holds) {
  std::lock_guard guard(lock_);
  holds_ = std::move(holds);
}

void MediaHost::clear_faults() {
  std::lock_guard guard(lock_);
  faults_.clear();
}

void MediaHost::add_path(const std::string& path, std::string bytes) {
  std::lock_guard guard(lock_);
  paths_[path] = std::move(bytes);
}

std::string MediaHost::content(const std::string& photo_id) const {
  std::lock_guard guard(lock_);
  auto it = files_.find(photo_id);
  if (it == files_.end()) return "";
  // Rebuilds from the same layout the host serves, so the result matches a complete download byte
  // for byte.
  return layout_of(photo_id, it->second).whole();
}

std::vector<MediaRequest> MediaHost::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::vector<MediaRequest> MediaHost::requests_for(const std::string& photo_id) const {
  std::vector<MediaRequest> out;
  for (auto& r : requests()) {
    // Matches "/ID_" inside media paths and a trailing "/ID" on play paths.
    if (r.path.find("/" + photo_id + "_") != std::string::npos ||
        r.path.ends_with("/" + photo_id)) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

void MediaHost::serve(const std::string& path, const std::string& id, const void* req_ptr,
                      void* res_ptr) {
  // The opaque pointers are the httplib request and response passed in by the route registered in
  // the constructor.
  const auto& req = *static_cast<const httplib::Request*>(req_ptr);
  auto& res = *static_cast<httplib::Response*>(res_ptr);
  MediaRequest record{path, {}, std::chrono::steady_clock::now()};
  for (const auto& [k, v] : req.headers) {
    // Connection address entries are dropped, so recorded headers are only those the client sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
      continue;
    }
    record.headers.emplace_back(ascii_lower(k), v);
  }
  std::optional<MediaFault> fault;
  std::optional<MediaFile> file;
  std::optional<std::string> fixed;
  std::shared_ptr<Holds> holds;
  {
    // Everything the request needs is taken in one locked step, including using up its fault, so
    // changes made later through the control routes do not affect a request already under way.
    std::lock_guard guard(lock_);
    holds = holds_;
    requests_.push_back(record);
    if (auto p = paths_.find(path); p != paths_.end()) fixed = p->second;
    if (auto f = faults_.find(id); f != faults_.end() && !f->second.empty()) {
      fault = f->second.front();
      f->second.pop_front();
    }
    if (auto f = files_.find(id); f != files_.end()) file = f->second;
  }
  // Waits outside `lock_`, so other requests and control calls go on. A request waits at "media"
  // and then at its photo's key, within one bound.
  if (holds) holds->pass({"media", "media/" + id});
  if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
  // A path added with `add_path` is served as given, before any status fault, but it has still
  // used up a queued fault and slept its delay.
  if (fixed) {
    res.set_content(*fixed, "application/octet-stream");
    return;
  }
  if (fault && fault->status != 0) {
    res.status = fault->status;
    if (!fault->reason.empty()) res.reason = fault->reason;
    if (!fault->location.empty()) res.set_header("Location", fault->location);
    // 204 and 304 responses carry no body in HTTP.
    if (fault->status != 204 && fault->status != 304 && !fault->empty_body) {
      res.set_content("fault", "text/plain");
    }
    return;
  }
  if (path.starts_with("/play/")) {
    // Video addresses are redirects on the web host, as Flickr's are.
    res.status = 302;
    // Secret "v" and suffix "video" make a path the media pattern maps back to the same id, so
    // /play/x/ID leads to /media/ID_v_video.mp4.
    res.set_header("Location", media_path(id, "v", "video", "mp4"));
    return;
  }
  if (!file) {
    res.status = 404;
    res.set_content("no such media", "text/plain");
    return;
  }
  auto layout = std::make_shared<Layout>(layout_of(id, *file));
  const uint64_t size = layout->size();
  // The declared length stays the full size, so a cut body ends short of it.
  const uint64_t limit = fault && fault->cut_after ? std::min(*fault->cut_after, size) : size;
  const bool cut = fault && fault->cut_after;
  // Zero means no trickle; pieces then fall back to 256 KiB.
  const size_t piece = fault ? fault->trickle : 0;
  const auto pause = fault ? fault->pause : std::chrono::milliseconds{0};
  auto before_last = fault ? fault->before_last_piece : std::function<void()>{};
  // The fault's own hook runs first, then the wait at the fault's hold key, both just before the
  // last piece.
  if (fault && !fault->hold.empty() && holds) {
    before_last = [before_last, holds, key = fault->hold] {
      if (before_last) before_last();
      holds->pass({key});
    };
  }
  auto load = load_;
  // The provider captures the counter by pointer, so sent bytes are added to the host's own total.
  auto* sent = &bytes_sent_;
  // The gauge is left just before the body's last piece goes out: the client can't have the
  // whole body, and start its next request, any sooner. A transfer that ends otherwise leaves
  // it when its provider goes.
  struct Transfer {
    std::shared_ptr<LoadGauge> load;
    std::atomic<bool> left{false};
    explicit Transfer(std::shared_ptr<LoadGauge> l) : load(std::move(l)) {
      if (load) load->enter(true);
    }
    ~Transfer() { leave(); }
    void leave() {
      if (load && !left.exchange(true)) load->leave(true);
    }
  };
  // Shared by the provider, so the gauge is left when the body's last piece is reached or, if the
  // transfer ends early, when the provider is destroyed.
  auto leave = std::make_shared<Transfer>(load);
  res.set_content_provider(static_cast<size_t>(size), content_type_of(*file),
                           [layout, limit, cut, piece, pause, sent, leave, before_last](
                               size_t offset, size_t length, httplib::DataSink& sink) {
                             // At the cut, returning false ends the transfer with the body short.
                             if (offset >= limit) return !cut;
                             size_t n =
                                 static_cast<size_t>(std::min<uint64_t>(length, limit - offset));
                             // With a trickle of 1024 and a size of 5000, the pieces are four of
                             // 1024 bytes and one of 904.
                             n = std::min<size_t>(n, piece > 0 ? piece : 256 * 1024);
                             // The pause comes before every piece but the first.
                             if (offset > 0 && pause.count() > 0)
                               std::this_thread::sleep_for(pause);
                             // The hook runs before the last piece is written, so the client holds
                             // everything but that piece while a hold waits.
                             if (before_last && offset + n == limit) before_last();
                             if (offset + n == limit) leave->leave();
                             std::string buf(n, '\0');
                             layout->fill(offset, buf.data(), n);
                             sent->fetch_add(n);
                             return sink.write(buf.data(), n);
                           });
}

}  // namespace tw::standin
