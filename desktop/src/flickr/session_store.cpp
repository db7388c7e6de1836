/*
 * Keeps the session in the platform's secret storage under one fixed entry. save_session writes it
 * as compact JSON after a size check in UTF-16 units, load_session reads and parses it back, and
 * clear_session removes it. Each of them maps storage errors to the texts the page sees.
 */
#include "flickr/session_store.hpp"

#include "platform/text.hpp"

namespace tw {
namespace {

SecretKey session_entry() {
  return SecretKey{std::string(kSessionService), std::string(kSessionUser)};
}

std::string error_text(const SecretError& e) {
  if (e.kind == SecretError::Kind::Unavailable) {
    return "Couldn't access platform secure storage: " + e.cause;
  }
  return "Platform secure storage failure: " + e.cause;
}

}  // namespace

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  // For "é" (bytes C3 A9) only the lead byte counts, giving 1, while a four-byte emoji gives 2.
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need a surrogate pair
  }
  return units;
}

SessionStore::SessionStore(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

std::optional<Session> SessionStore::load_session() {
  if (!secrets_) return std::nullopt;
  auto secret = secrets_->read(session_entry());
  // A failed read and an absent entry both give nothing, as does stored text that is not UTF-8 or
  // not a valid Session.
  if (!secret || !secret->has_value()) return std::nullopt;
  if (!is_valid_utf8(**secret)) return std::nullopt;
  auto session = session_from_json_text(**secret);
  if (!session) return std::nullopt;
  return *session;
}

Status SessionStore::save_session(const Session& session) {
  const std::string text = session_to_json_text(session);
  // The size check comes before the storage check, so an oversized session fails the same way with
  // or without storage. The message doubles the limit, turning 1280 units into 2560.
  if (utf16_length(text) > kSessionSecretLimitUnits) {
    return fail("Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                std::to_string(kSessionSecretLimitUnits * 2) + " chars");
  }
  if (!secrets_) return fail("Couldn't access platform secure storage: no secret storage");
  auto written = secrets_->write(session_entry(), text, "Tarnwick Flickr session");
  if (!written) return fail(error_text(written.error()));
  return {};
}

Status SessionStore::clear_session() {
  if (!secrets_) return fail("Couldn't access platform secure storage: no secret storage");
  auto removed = secrets_->remove(session_entry());
  if (!removed) return fail(error_text(removed.error()));
  return {};
}

}  // namespace tw
