# Build settings: the servers' addresses and hosts, fixed when the program is built.
# The defaults are the production values; tests and `make run` point them at the stand-in server.
set(TARNWICK_API_BASE "https://api.tarnwick.app" CACHE STRING "Tarnwick API server origin")
set(TARNWICK_UPDATE_BASE "https://updates.tarnwick.app" CACHE STRING "Update server origin")
set(TARNWICK_SITE_BASE "https://tarnwick.app" CACHE STRING "Maker's web site origin")
set(TARNWICK_FLICKR_STATIC_HOST "https://live.staticflickr.com" CACHE STRING "Flickr static image host")
set(TARNWICK_FLICKR_WEB_HOST "https://www.flickr.com" CACHE STRING "Flickr web host")
set(TARNWICK_FLICKR_DOMAIN "flickr.com" CACHE STRING "Flickr domain name in profile addresses")
set(TARNWICK_FLICKR_ICON_DOMAIN "staticflickr.com" CACHE STRING "Domain of the farm-numbered icon hosts")
set(TARNWICK_FLICKR_ICON_SCHEME "https" CACHE STRING "Scheme of the icon hosts (http only for the stand-in)")
# The updater's public key: the base64 of the two-line minisign key file. Packages are signed
# with the secret half when releasing; the program only ever holds this public half.
set(TARNWICK_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDY0MUY4MUE2Q0Y0MUQ5N0YKUldSLzJVSFBwb0VmWkJaOHh1dUpRS1ZicG5nWnpMa1BjL0hXLzM0YXNIcmIxMlM0SVRFMmlKai8K"
    CACHE STRING "Public key that update packages must be signed with")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/build_settings.hpp @ONLY)
