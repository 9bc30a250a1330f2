/*
 * Checks how SDL events become PC key strings, where the picture is placed in a window, how
 * characters map to code page 852 and when a display or renderer is refused. The key tests build
 * their events by hand, so they need no window and no SDL_Init. Most of them hand a table to
 * expectKeys, which gives every row a translator of its own; the test about the text of an Alt key
 * keeps one translator throughout, since there the order of events decides the result. The display
 * tests work on process-wide state, the environment or SDL's video subsystem, and undo their
 * changes at the end.
 */
#include "platform/sdl/sdl_front_end.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Modifiers travel inside the event, so a test can hold Ctrl, Alt or NumLock for a single key
// without touching SDL's own keyboard state. Scancode and sym are separate arguments because they
// differ on some layouts, and the tests rely on telling them apart.
SDL_Event keyDown(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                  Uint8 repeat = 0) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

// Starts from a press and overwrites both fields that mark a release, type and state, so that the
// event does not contradict itself. It carries no modifiers.
SDL_Event keyUp(SDL_Scancode scancode, SDL_Keycode sym) {
  SDL_Event event = keyDown(scancode, sym);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  return event;
}

SDL_Event textInput(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the array holds; the last byte stays zero from the
  // initialisation above, so the text is terminated however long the argument is.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// Builds the two-byte string of a key without a character: a zero byte, then the scan code, so F1
// is 00 3B. The brace list gives the string its length; built from a C string it would end at the
// leading zero and be empty. Codes above 127, such as 133, may turn negative as a char but still
// compare equal byte for byte.
std::string extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// One row of a key table. The expected keys are a list because one event can give no string, one
// or several; an empty list means that the event types nothing.
struct KeyCase {
  const char* name;
  SDL_Event event;
  std::vector<std::string> keys;
};

// A new translator for each row keeps what one event leaves behind, such as an Alt key still
// waiting for its text, from changing the next row. Rows can therefore be added or reordered
// freely.
void expectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) EXPECT_EQ(PcKeyTranslator{}.keysFor(c.event), c.keys) << c.name;
}

// F1 to F10 count up from 59, so F5 is 59 + 4 = 63 and F10 is 68; F11 and F12 lie outside that run
// at 133 and 134. A repeated press counts like a first one, so a held arrow keeps moving.
TEST(SdlKeys, KeysThatAreNotCharactersBecomeTheirPcKeyStrings) {
  expectKeys({
      {"Esc", keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {"\x1b"}},
      {"Enter", keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN), {"\r"}},
      {"keypad Enter", keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), {"\r"}},
      {"Backspace", keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), {"\b"}},
      {"Tab", keyDown(SDL_SCANCODE_TAB, SDLK_TAB), {"\t"}},
      {"F1", keyDown(SDL_SCANCODE_F1, SDLK_F1), {extended(59)}},
      {"F5", keyDown(SDL_SCANCODE_F5, SDLK_F5), {extended(63)}},
      {"F10", keyDown(SDL_SCANCODE_F10, SDLK_F10), {extended(68)}},
      {"F11", keyDown(SDL_SCANCODE_F11, SDLK_F11), {extended(133)}},
      {"F12", keyDown(SDL_SCANCODE_F12, SDLK_F12), {extended(134)}},
      {"Home", keyDown(SDL_SCANCODE_HOME, SDLK_HOME), {extended(71)}},
      {"Up", keyDown(SDL_SCANCODE_UP, SDLK_UP), {extended(72)}},
      {"PgUp", keyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), {extended(73)}},
      {"Left", keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT), {extended(75)}},
      {"Right", keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT), {extended(77)}},
      {"End", keyDown(SDL_SCANCODE_END, SDLK_END), {extended(79)}},
      {"Down", keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN), {extended(80)}},
      {"PgDn", keyDown(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), {extended(81)}},
      {"Insert", keyDown(SDL_SCANCODE_INSERT, SDLK_INSERT), {extended(82)}},
      {"Delete", keyDown(SDL_SCANCODE_DELETE, SDLK_DELETE), {extended(83)}},
      {"a held key repeats", keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, 1), {extended(77)}},
      {"Ctrl-Break is removed", keyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), {}},
      {"a key coming up types nothing", keyUp(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {}},
  });
}

// Without NumLock a keypad key gives the same string as the cursor key it doubles: 8 is 72 like
// Up, 0 is 82 like Insert. The 5 has no such partner and gives nothing. With NumLock a string from
// the key as well as from its text would type the digit twice.
TEST(SdlKeys, TheKeypadTypesDigitsWithNumLockAndMovesWithout) {
  expectKeys({
      {"8 without NumLock", keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8), {extended(72)}},
      {"2 without NumLock", keyDown(SDL_SCANCODE_KP_2, SDLK_KP_2), {extended(80)}},
      {"4 without NumLock", keyDown(SDL_SCANCODE_KP_4, SDLK_KP_4), {extended(75)}},
      {"6 without NumLock", keyDown(SDL_SCANCODE_KP_6, SDLK_KP_6), {extended(77)}},
      {"7 without NumLock", keyDown(SDL_SCANCODE_KP_7, SDLK_KP_7), {extended(71)}},
      {"1 without NumLock", keyDown(SDL_SCANCODE_KP_1, SDLK_KP_1), {extended(79)}},
      {"9 without NumLock", keyDown(SDL_SCANCODE_KP_9, SDLK_KP_9), {extended(73)}},
      {"3 without NumLock", keyDown(SDL_SCANCODE_KP_3, SDLK_KP_3), {extended(81)}},
      {"0 without NumLock", keyDown(SDL_SCANCODE_KP_0, SDLK_KP_0), {extended(82)}},
      {". without NumLock", keyDown(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD), {extended(83)}},
      {"5 without NumLock", keyDown(SDL_SCANCODE_KP_5, SDLK_KP_5), {}},
      // With NumLock the digit arrives as text input, so the key itself adds nothing.
      {"8 with NumLock", keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), {}},
      {"its text", textInput("8"), {"8"}},
      {"arrows ignore NumLock", keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_NUM), {extended(72)}},
  });
}

// The control byte is the letter's place in the alphabet: A is 1, C is 3, Z is 26 or 0x1a, with or
// without Shift. The letter is taken from the keycode, while Alt+C gives the number of the
// physical key, 46. A plain letter must give nothing here, or it would be typed again by its text
// event.
TEST(SdlKeys, CtrlWithALetterOfTheLayoutIsItsControlByte) {
  expectKeys({
      {"Ctrl-A", keyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), {"\x01"}},
      {"Ctrl-C does not interrupt, it is a key",
       keyDown(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL),
       {"\x03"}},
      {"Ctrl-Z", keyDown(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), {"\x1a"}},
      // On AZERTY the A sits where QWERTY has Q; the layout's letter counts.
      {"Ctrl-A on AZERTY", keyDown(SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), {"\x01"}},
      {"Ctrl-Alt-C is Alt+C, not Ctrl-C",
       keyDown(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LALT),
       {extended(46)}},
      {"a plain letter comes as text", keyDown(SDL_SCANCODE_A, SDLK_a), {}},
  });
}

// As a PC keyboard gives them: Alt over Ctrl over Shift; Shift leaves the cursor keys as they are.
TEST(SdlKeys, ModifiedKeysGetTheirOwnPcScanCodes) {
  // Each modifier shifts the F1 to F10 run to a new start: 84 for Shift, 94 for Ctrl, 104 for Alt.
  // F5 is four further on, hence 88, 98 and 108. Right Alt counts as Alt for F10, but with a
  // letter it gives nothing, because the layout's character follows as text.
  expectKeys({
      {"Shift+F1", keyDown(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT), {extended(84)}},
      {"Shift+F5", keyDown(SDL_SCANCODE_F5, SDLK_F5, KMOD_RSHIFT), {extended(88)}},
      {"Shift+F10", keyDown(SDL_SCANCODE_F10, SDLK_F10, KMOD_LSHIFT), {extended(93)}},
      {"Ctrl+F1", keyDown(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL), {extended(94)}},
      {"Ctrl+F5", keyDown(SDL_SCANCODE_F5, SDLK_F5, KMOD_RCTRL), {extended(98)}},
      {"Ctrl+F10", keyDown(SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL), {extended(103)}},
      {"Alt+F1", keyDown(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT), {extended(104)}},
      {"Alt+F10", keyDown(SDL_SCANCODE_F10, SDLK_F10, KMOD_RALT), {extended(113)}},
      {"Ctrl+Shift+F5 is Ctrl+F5",
       keyDown(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT),
       {extended(98)}},
      {"Ctrl+Alt+F5 is Alt+F5",
       keyDown(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL | KMOD_LALT),
       {extended(108)}},
      {"Shift+F11", keyDown(SDL_SCANCODE_F11, SDLK_F11, KMOD_LSHIFT), {extended(135)}},
      {"Ctrl+F12", keyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL), {extended(138)}},
      {"Ctrl+Left", keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), {extended(115)}},
      {"Ctrl+Right", keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL), {extended(116)}},
      {"Ctrl+Up", keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL), {extended(141)}},
      {"Ctrl+Down", keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LCTRL), {extended(145)}},
      {"Ctrl+PgUp", keyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL), {extended(132)}},
      {"Ctrl+PgDn", keyDown(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL), {extended(118)}},
      {"Ctrl+keypad 4 without NumLock",
       keyDown(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_LCTRL),
       {extended(115)}},
      {"Alt+Up", keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT), {extended(152)}},
      {"Ctrl+Insert", keyDown(SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LCTRL), {extended(146)}},
      {"Ctrl+Delete", keyDown(SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_RCTRL), {extended(147)}},
      // Alt ranks over Ctrl: Ctrl+Alt with an arrow is Alt with it.
      {"Ctrl+Alt+Up", keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL | KMOD_LALT), {extended(152)}},
      {"Ctrl+Alt+Down",
       keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LCTRL | KMOD_LALT),
       {extended(160)}},
      {"Ctrl+Alt+Left",
       keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_RCTRL | KMOD_LALT),
       {extended(155)}},
      {"Ctrl+Alt+Right",
       keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL | KMOD_LALT),
       {extended(157)}},
      {"Shift+Up is Up", keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LSHIFT), {extended(72)}},
      {"Shift+PgUp is PgUp",
       keyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LSHIFT),
       {extended(73)}},
      {"Shift+Tab", keyDown(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), {extended(15)}},
      {"Alt+Q", keyDown(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT), {extended(16)}},
      {"Alt+N by its key",
       keyDown(SDL_SCANCODE_N, SDLK_n, KMOD_LALT | KMOD_LSHIFT),
       {extended(49)}},
      {"Alt+1", keyDown(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), {extended(120)}},
      {"Alt+/", keyDown(SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LALT), {extended(53)}},
      {"AltGr types the layout's character as text",
       keyDown(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT),
       {}},
  });
}

// The translator has to remember between calls that an Alt key was just pressed, so one object
// sees the whole sequence; a new one for each event would let the text through.
TEST(SdlKeys, TheTextOfAnAltKeyIsNotTypedAsWell) {
  PcKeyTranslator translator;
  EXPECT_EQ(translator.keysFor(keyDown(SDL_SCANCODE_I, SDLK_i, KMOD_LALT)),
            std::vector<std::string>{extended(23)});
  EXPECT_TRUE(translator.keysFor(textInput("i")).empty());
  // Only the text right after it: the next letter typed is typed.
  EXPECT_TRUE(translator.keysFor(keyUp(SDL_SCANCODE_I, SDLK_i)).empty());
  EXPECT_EQ(translator.keysFor(textInput("n")), std::vector<std::string>{"n"});
  // Where SDL sends no text for the Alt key, the following text is typed.
  EXPECT_EQ(translator.keysFor(keyDown(SDL_SCANCODE_I, SDLK_i, KMOD_LALT)),
            std::vector<std::string>{extended(23)});
  // The release ends the wait for the Alt key's text. If it did not, the i on the next line would
  // be swallowed although it was typed on its own.
  EXPECT_TRUE(translator.keysFor(keyUp(SDL_SCANCODE_I, SDLK_i)).empty());
  EXPECT_EQ(translator.keysFor(textInput("i")), std::vector<std::string>{"i"});
}

// Each character of a text event becomes a string of its own, and one that cannot be typed is left
// out without stopping the rest. In the malformed row 0xFF cannot begin a character, and 0xC3
// needs a continuation byte but meets a bracket; the bracket is then read afresh, so it and the z
// survive.
TEST(SdlKeys, TextIsTypedInItsCaseInCodePage852) {
  expectKeys({
      {"lower case", textInput("n"), {"n"}},
      {"upper case", textInput("I"), {"I"}},
      {"a digit", textInput("5"), {"5"}},
      {"space", textInput(" "), {" "}},
      {"\xc3\xa9 (e acute)", textInput("\xc3\xa9"), {"\x82"}},
      {"\xc5\x91 (o double acute)", textInput("\xc5\x91"), {"\x8b"}},
      {"\xc5\xb0 (U double acute)", textInput("\xc5\xb0"), {"\xeb"}},
      {"several characters at once", textInput("ab\xc3\xb6"), {"a", "b", "\x94"}},
      {"the euro sign is not in the code page", textInput("\xe2\x82\xac"), {}},
      {"nor is a character beyond 16 bits", textInput("\xf0\x9f\x98\x80x"), {"x"}},
      {"a control character", textInput("\x7f"), {}},
      {"malformed UTF-8 is dropped", textInput("\xff\xc3(z"), {"(", "z"}},
  });
}

// The same event is given to isFullScreenToggle and to the translator, so the translator must
// return nothing for it, or switching the display would also press Enter in the program. Either
// Alt key and either Enter key will do.
TEST(SdlKeys, AltEnterSwitchesTheDisplayAndTypesNothing) {
  const SDL_Event altEnter = keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  EXPECT_TRUE(isFullScreenToggle(altEnter));
  EXPECT_TRUE(PcKeyTranslator{}.keysFor(altEnter).empty());
  EXPECT_TRUE(isFullScreenToggle(keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT)));
  EXPECT_FALSE(isFullScreenToggle(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN)));
  // Holding Alt+Enter must not make the display flicker between the two.
  EXPECT_FALSE(isFullScreenToggle(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1)));
  // SDL_Event is a union, so the key fields hold no meaning in a text event; the type has to be
  // looked at first.
  EXPECT_FALSE(isFullScreenToggle(textInput("\r")));
}

// The scale is the smaller of width / 640 and height / 480 in whole numbers, and the space left
// over is halved. For 1920x1080 these are 3 and 2, so the picture is 1280x960 at x = (1920 - 1280)
// / 2 = 320 and y = (1080 - 960) / 2 = 60. When the scale would be 0 the 4:3 shape decides:
// 600x480 gives 600x450, 15 pixels down.
TEST(SdlPresentation, TheLargestWholeScaleThatFitsCentredOnBlack) {
  struct Case {
    int width, height;
    SDL_Rect expected;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {800, 600, {80, 60, 640, 480}},
      {1280, 720, {320, 120, 640, 480}},
      {1920, 1080, {320, 60, 1280, 960}},
      {2560, 1440, {320, 0, 1920, 1440}},
      {3840, 2160, {640, 120, 2560, 1920}},
      {1280, 1024, {0, 32, 1280, 960}},
      // Smaller than the screen: the largest 4:3 area, still centred.
      {320, 240, {0, 0, 320, 240}},
      {400, 240, {40, 0, 320, 240}},
      {600, 480, {0, 15, 600, 450}},
  };
  for (const Case& c : cases) {
    const SDL_Rect rect = presentationRect(c.width, c.height);
    // SDL_Rect is a C struct without a comparison operator, so its four fields are compared one at
    // a time.
    EXPECT_EQ(rect.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(rect.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(rect.w, c.expected.w) << c.width << "x" << c.height;
    EXPECT_EQ(rect.h, c.expected.h) << c.width << "x" << c.height;
  }
}

// Every upper byte of the code page against glibc's own CP852 converter.
TEST(SdlKeys, TheCodePageTableAgreesWithIconv) {
  // Naming the byte order keeps iconv from writing a byte order mark first, which would fill the
  // four bytes meant for the character.
  iconv_t converter = iconv_open("UTF-32LE", "CP852");
  // iconv_open reports failure as -1 cast to its handle type, not as a null pointer.
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // The counter is an int because an unsigned char could not go beyond 0xFF, and the loop would
  // not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    // iconv moves both pointers and lowers both counts as it works, so they are set up again for
    // every byte.
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<std::size_t>(-1));
    // Joins the bytes with the lowest first: 0x82 converts to E9 00 00 00, which is U+00E9. The
    // top byte is widened before its shift because a plain int could overflow at bit 31.
    const char32_t character = out[0] | out[1] << 8 | out[2] << 16 | char32_t{out[3]} << 24;
    EXPECT_EQ(cp852ByteFor(character), byte) << std::hex << "U+" << std::uint32_t{character};
  }
  iconv_close(converter);
  EXPECT_EQ(cp852ByteFor(U'A'), 'A');
  // Zero is the answer for a character that has no byte in the code page.
  EXPECT_EQ(cp852ByteFor(U'\x20AC'), 0);
}

// The environment a test sets, put back as it was at the end.
class EnvironmentFor {
 public:
  // A null value removes the variable for the lifetime of the object. The name is kept as a
  // pointer, so it must outlive the object, as a string literal does.
  EnvironmentFor(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since the memory getenv points to may not survive
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvironmentFor() { old_.empty() ? unsetenv(name_) : setenv(name_, old_.c_str(), 1); }
  // A copy would restore the same variable a second time, perhaps after another test had set it.
  EnvironmentFor(const EnvironmentFor&) = delete;
  EnvironmentFor& operator=(const EnvironmentFor&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// Nothing a person could see is a display: named, SDL's offscreen and dummy drivers are
// refused, with the reason, so that the program shows its text screen instead.
TEST(SdlDisplay, ADriverThatShowsNothingIsRefusedThoughNamed) {
  for (const char* driver : {"dummy", "offscreen"}) {
    // Lives for one pass of the loop, so the variable is restored before the next driver is named.
    const EnvironmentFor named("SDL_VIDEODRIVER", driver);
    std::string error;
    EXPECT_EQ(openSdlFrontEnd(error), nullptr) << driver;
    EXPECT_EQ(error, "SDL_VIDEODRIVER names SDL's " + std::string(driver) +
                         " driver, which shows nothing");
  }
}

// `SDL_VIDEODRIVER= lumitakt` clears the variable: with no display at all, none is opened
// (SDL took "set but empty" for set, and then its offscreen driver).
TEST(SdlDisplay, AnEmptySdlVideoDriverNamesNone) {
  // Where a DRM device is at hand the drivers' own choice would take over its monitor.
  if (std::filesystem::exists("/dev/dri")) GTEST_SKIP() << "this machine has /dev/dri";
  // Without these variables neither an X server nor a Wayland compositor can be found.
  // XDG_RUNTIME_DIR goes too, because Wayland clients look there for a default socket when
  // WAYLAND_DISPLAY is unset.
  const EnvironmentFor empty("SDL_VIDEODRIVER", ""), noX("DISPLAY", nullptr),
      noWayland("WAYLAND_DISPLAY", nullptr), noRuntime("XDG_RUNTIME_DIR", nullptr);
  std::string error;
  EXPECT_EQ(openSdlFrontEnd(error), nullptr);
  // The wording depends on the machine, so the test asks only for some reason, and one that does
  // not mention the offscreen driver.
  EXPECT_NE(error, "");
  EXPECT_EQ(error.find("offscreen"), std::string::npos) << error;
}

// SDL's dummy driver and its software renderer: a frame that reaches the screen reads back;
// one the renderer does not draw (here clipped away from where it is read) is refused.
TEST(SdlDisplay, AFirstFrameThatDoesNotReadBackRefusesTheRenderer) {
  // Set before SDL_Init, which picks the driver. Override priority is needed because a hint of
  // lower priority gives way to an SDL_VIDEODRIVER in the environment.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("test", 0, 0, 800, 600, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  ASSERT_NE(texture, nullptr) << SDL_GetError();
  EXPECT_TRUE(drawsTexture(renderer, texture));
  const SDL_Rect corner{0, 0, 16, 16};
  // The clip stays set in the renderer for the next call. Drawing outside it is not reported as an
  // error, so only reading pixels back can show that the frame is missing.
  SDL_RenderSetClipRect(renderer, &corner);
  EXPECT_FALSE(drawsTexture(renderer, texture));
  // Taken down in reverse order of creation: destroying the renderer also frees its textures, so
  // the texture has to go before it.
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
