// Member lookup (a Flickr address or a user name to a member) and the signed-in member's icon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "flickr/api_client.hpp"
#include "flickr/app_state.hpp"
#include "flickr/recent_user.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace tw {

// The member id behind a Flickr address (flickr.urls.lookupUser); the call's error text, or
// "Couldn't resolve that Flickr URL" when the answer names nobody.
Result<std::string> lookup_user_by_url(const ApiClient& client, const Session& session,
                                       const std::string& url);

// The member id for a user name (flickr.people.findByUsername). Its error text is never shown.
Result<std::string> find_user_by_username(const ApiClient& client, const Session& session,
                                          const std::string& username);

// What the user typed, trimmed: an address when it holds Flickr's domain name, else a user name
// (falling back to the member's photo-page address); then the member's names.
Result<RecentUser> resolve_user(const AppHandle& app, AppState& state, const std::string& input);

// {"nsid", "username", "realname"}.
Json recent_user_response(const RecentUser& user);

// The signed-in member's buddy icon address, or none when they have no icon of their own.
Result<std::optional<std::string>> get_avatar(const AppHandle& app, AppState& state);

// The icon address as the page receives it: a JSON text or null.
Json avatar_to_json(const std::optional<std::string>& address);

}  // namespace tw
