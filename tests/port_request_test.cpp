/*
 * Checks how parsePortRequest reads the value of LUMITAKT_PORT: an accepted spelling yields one of
 * the request kinds with its number or line, and any other value yields nothing and fills error
 * with a one-line message. The second test pins that message in full, including how it escapes
 * awkward bytes.
 */
#include "platform/port/port_request.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {

TEST(PortRequest, TheAcceptedForms) {
  std::string error;
  // Null is what getenv gives for an unset variable, and an empty value means the same.
  EXPECT_TRUE(std::holds_alternative<AutomaticPortRequest>(*parsePortRequest(nullptr, error)));
  EXPECT_TRUE(std::holds_alternative<AutomaticPortRequest>(*parsePortRequest("", error)));
  EXPECT_TRUE(std::holds_alternative<EmulatedPortRequest>(*parsePortRequest("emulated", error)));
  for (const auto& [value, number] :
       {std::pair{"/dev/parport0", 0}, {"/dev/parport7", 7}, {"/dev/parport12", 12}}) {
    const auto request = parsePortRequest(value, error);
    ASSERT_TRUE(request && std::holds_alternative<ParportRequest>(*request)) << value;
    EXPECT_EQ(std::get<ParportRequest>(*request).number, number) << value;
  }
  // The chip name is kept as written, with or without /dev/, and only the offset becomes a number.
  for (const auto& [value, chip, offset] :
       {std::tuple{"gpiochip0:17", "gpiochip0", 17u}, {"/dev/gpiochip2:4", "/dev/gpiochip2", 4u}}) {
    const auto request = parsePortRequest(value, error);
    ASSERT_TRUE(request && std::holds_alternative<GpioRequest>(*request)) << value;
    EXPECT_EQ(std::get<GpioRequest>(*request).line.chip, chip) << value;
    EXPECT_EQ(std::get<GpioRequest>(*request).line.offset, offset) << value;
  }
  // Accepted values leave the error text untouched.
  EXPECT_EQ(error, "");
}

TEST(PortRequest, AnythingElseIsAnErrorThatNamesTheValueAndTheForms) {
  const std::string forms =
      "set it to /dev/parportN (a parallel port, N its number) or gpiochipN:LINE (a GPIO line, "
      "LINE its offset on the chip) or emulated (no hardware), or unset it to use the machine's "
      "own port";
  // Near misses of the accepted forms: a missing directory, number or line, a leading zero, a
  // sign, a trailing blank, wrong case, and a number too big for 32 bits. A quote inside the value
  // is escaped too, so the quoted text in the message has one clear end.
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"parport0", "\"parport0\""},
      {"/dev/parport", "\"/dev/parport\""},
      {"/dev/parport01", "\"/dev/parport01\""},
      {"/dev/parport+1", "\"/dev/parport+1\""},
      {"/dev/parport-1", "\"/dev/parport-1\""},
      {"/dev/parport1 ", "\"/dev/parport1 \""},
      {"/dev/parport99999999999", "\"/dev/parport99999999999\""},
      {"/dev/lp0", "\"/dev/lp0\""},
      {"0x378", "\"0x378\""},
      {"Emulated", "\"Emulated\""},
      {"gpiochip0", "\"gpiochip0\""},
      {"gpiochip0:", "\"gpiochip0:\""},
      {"17", "\"17\""},
      {"emulated\n/dev/parport0", "\"emulated\\x0a/dev/parport0\""},  // one line, always
      {"say \"\x1b[2J\"", "\"say \\x22\\x1b[2J\\x22\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parsePortRequest(c.value, error)) << c.value;
    EXPECT_EQ(error, "lumitakt: LUMITAKT_PORT=" + std::string(c.shown) +
                         " is not a port Lumitakt knows; " + forms)
        << c.value;
  }
}

}  // namespace
