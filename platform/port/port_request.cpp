#include "platform/port/port_request.h"

#include <charconv>
#include <string_view>

namespace {

std::optional<PortRequest> parseEmulated(std::string_view value) {
  if (value != "emulated") return std::nullopt;
  return EmulatedPortRequest{};
}

// Only the device's own spelling: "/dev/parport01" or "/dev/parport+1" is not a device name.
std::optional<PortRequest> parseParport(std::string_view value) {
  constexpr std::string_view prefix = "/dev/parport";
  if (!value.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = value.substr(prefix.size());
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' ||
      (digits[0] == '0' && digits.size() > 1))
    return std::nullopt;
  int number = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || stop != digits.data() + digits.size()) return std::nullopt;
  return ParportRequest{number};
}

std::optional<PortRequest> parseGpio(std::string_view value) {
  if (auto line = parseGpioLineName(value)) return GpioRequest{*line};
  return std::nullopt;
}

// The value as one printable line: bytes outside printable ASCII as \xNN.
std::string quoted(std::string_view value) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "\"";
  for (const unsigned char byte : value) {
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
  }
  return text + "\"";
}

struct PortRequestForm {
  const char* syntax;  // as the error message shows it
  std::optional<PortRequest> (*parse)(std::string_view value);
};

// A new form of LUMITAKT_PORT is a new line here and a new alternative of PortRequest.
constexpr PortRequestForm portRequestForms[] = {
    {"/dev/parportN (a parallel port, N its number)", parseParport},
    {"gpiochipN:LINE (a GPIO line, LINE its offset on the chip)", parseGpio},
    {"emulated (no hardware)", parseEmulated},
};

}  // namespace

std::optional<PortRequest> parsePortRequest(const char* value, std::string& error) {
  // An empty value is how a shell line unsets a variable for one command.
  if (value == nullptr || *value == '\0') return AutomaticPortRequest{};
  for (const PortRequestForm& form : portRequestForms)
    if (auto request = form.parse(value)) return request;
  std::string forms;
  for (const PortRequestForm& form : portRequestForms)
    forms += (forms.empty() ? "" : " or ") + std::string(form.syntax);
  error = "lumitakt: LUMITAKT_PORT=" + quoted(value) + " is not a port Lumitakt knows; " +
          "set it to " + forms + ", or unset it to use the machine's own port";
  return std::nullopt;
}
