# Settings that each release sets for itself. The defaults are placeholders under a
# reserved domain, so a development build never talks to a real service.

# The tool's website host. The remote document's URL is built from it at compile time and
# the skin's website text shows it, so both always name the same site. It is pasted into a
# URL and into an XML attribute: a bare DNS host name only (letters, digits, hyphens, dots).
set(VESK2_SITE_HOST "vesk2.example" CACHE STRING
  "Host name of the tool's website (the remote document is fetched from it over HTTPS)")
if(NOT VESK2_SITE_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$")
  message(FATAL_ERROR "VESK2_SITE_HOST must be a bare host name, got '${VESK2_SITE_HOST}'")
endif()

# The DSN reports go to when VESK2_SENTRY_DSN does not say otherwise. The default is a
# placeholder under a reserved domain: builds that should report set the real one.
set(VESK2_TELEMETRY_DSN "https://0123456789abcdef0123456789abcdef@crash-reports.vesk2.invalid/1"
    CACHE STRING "Built-in DSN of the crash and usage reporter")

# The tool's version has one source, the project() version of the top-level CMakeLists.txt.
# The code sees it as boosters::kAppVersion ("v" + the version, the text the update rule
# compares, remote/AppVersion.h) and the AppStream metadata as its release version.
set(VESK2_APP_VERSION "v${PROJECT_VERSION}")
