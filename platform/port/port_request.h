// What LUMITAKT_PORT asks for. Each form the variable accepts is one entry in the table in
// port_request.cpp and one alternative of PortRequest; the selection handles each alternative.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/port/gpio_port.h"

// Unset (or empty): the machine's own port, chosen as port_selection.h says.
struct AutomaticPortRequest {};
// "emulated": the in-memory port; the machine is not looked at.
struct EmulatedPortRequest {};
// "/dev/parportN": that ppdev port and no other.
struct ParportRequest {
  int number = 0;
};

// "gpiochipN:LINE" or "/dev/gpiochipN:LINE": that GPIO line. Never chosen automatically.
struct GpioRequest {
  GpioLineName line;
};

using PortRequest =
    std::variant<AutomaticPortRequest, EmulatedPortRequest, ParportRequest, GpioRequest>;

// `value` is LUMITAKT_PORT's value, null when it is not set. Returns nullopt, with a one-line
// message naming the value and the accepted forms, when no form accepts it.
std::optional<PortRequest> parsePortRequest(const char* value, std::string& error);
