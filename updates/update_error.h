#pragma once

// The updater's error values. Every failure of the updater core is returned as an
// UpdateError: a kind for callers that branch on it, and the exact English message the
// user-facing layers (and logs) show. Errors of the libraries beneath (URL parser, HTTP
// client, JSON reader, base64 decoder, operating system) carry their own messages under
// their own kinds.

#include <string>
#include <string_view>

namespace dorvi::updates {

enum class UpdateErrorKind {
  // Creating the updater and its configuration.
  NoEndpoints,
  InsecureEndpoint,
  InstallPathUnknown,
  UnsupportedSystem,
  UnsupportedArchitecture,
  // Reading the manifest and choosing the platform entry.
  ManifestInvalid,  // the JSON reader's messages: missing/duplicate field, types, values
  PlatformMissing,
  FallbackPlatformsMissing,
  // Talking to the update server.
  ReleaseUnavailable,
  DownloadStatus,
  Url,   // the URL parser refused a URL
  Http,  // the HTTP client: connection, TLS, time limit, body, proxy, header checks
  Json,  // a body that is not JSON
  Io,    // the operating system
  // Verifying the package.
  Base64,
  SignatureNotText,
  SignatureEncoding,     // "Invalid encoding in minisign data"
  SignatureAlgorithm,    // unsupported minisign algorithm
  SignatureKeyMismatch,  // signed with another key
  SignatureInvalid,      // Ed25519 check failed
  SignatureVersionMismatch,
  SignatureVersionMissing,
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string message;

  bool operator==(const UpdateError&) const = default;
};

// Factories for the errors whose texts are fixed. Keeping the texts in one place means
// tests and callers compare against exactly what the updater produces.
UpdateError no_endpoints_error();
UpdateError insecure_endpoint_error();
UpdateError install_path_unknown_error();
UpdateError unsupported_system_error();
UpdateError unsupported_architecture_error();
UpdateError missing_field_error(std::string_view field);
UpdateError duplicate_field_error(std::string_view field);
UpdateError platform_missing_error(std::string_view key);
UpdateError fallback_platforms_missing_error(std::string_view quoted_key_list);
UpdateError release_unavailable_error();
UpdateError download_status_error(std::string_view status_text);
UpdateError signature_not_text_error(std::string_view base64_text);
UpdateError signature_encoding_error();
UpdateError signature_algorithm_error();
UpdateError signature_key_mismatch_error();
UpdateError signature_invalid_error();
UpdateError signature_version_mismatch_error(std::string_view signed_version,
                                             std::string_view announced_version);
UpdateError signature_version_missing_error();

}  // namespace dorvi::updates
