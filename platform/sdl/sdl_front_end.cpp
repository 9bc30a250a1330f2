#include "platform/sdl/sdl_front_end.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/held_standard_error.h"
#include "platform/machine.h"
#include "platform/pc_keys.h"
#include "platform/sdl/console_display.h"

namespace {

// Unicode for the code page's bytes 0x80-0xFF, from glibc's CP852 table.
constexpr std::array<char16_t, 128> cp852Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151,
    0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557,
    0x255D, 0x017B, 0x017C, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB,
    0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0};

// Events are taken from the window system at most this often, judged by the coarse clock: a
// pump costs about 4 microseconds, 0.2 % of a 500 Hz flash period if made at every poll, and
// not in the calibration; once in 10 ms it adds 0.04 %, while a key 10 ms late still feels
// instant and a held key repeats only every 30-40 ms.
constexpr long long pumpIntervalNanoseconds = 10'000'000;

// Keys that are the same whatever the layout, by their position on the keyboard.
std::string keyForScancode(SDL_Scancode scancode, bool numLock) {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
    return extendedKey(static_cast<std::uint8_t>(scanF1 + (scancode - SDL_SCANCODE_F1)));
  switch (scancode) {
    case SDL_SCANCODE_F11:
      return extendedKey(scanF11);
    case SDL_SCANCODE_F12:
      return extendedKey(scanF12);
    case SDL_SCANCODE_ESCAPE:
      return "\x1b";
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return "\r";
    case SDL_SCANCODE_BACKSPACE:
      return "\b";
    case SDL_SCANCODE_TAB:
      return "\t";
    case SDL_SCANCODE_HOME:
      return extendedKey(71);
    case SDL_SCANCODE_UP:
      return extendedKey(72);
    case SDL_SCANCODE_PAGEUP:
      return extendedKey(73);
    case SDL_SCANCODE_LEFT:
      return extendedKey(75);
    case SDL_SCANCODE_RIGHT:
      return extendedKey(77);
    case SDL_SCANCODE_END:
      return extendedKey(79);
    case SDL_SCANCODE_DOWN:
      return extendedKey(80);
    case SDL_SCANCODE_PAGEDOWN:
      return extendedKey(81);
    case SDL_SCANCODE_INSERT:
      return extendedKey(82);
    case SDL_SCANCODE_DELETE:
      return extendedKey(83);
    default:
      break;
  }
  // With NumLock on, the keypad types digits, which arrive as text input.
  if (numLock) return "";
  switch (scancode) {
    case SDL_SCANCODE_KP_7:
      return extendedKey(71);
    case SDL_SCANCODE_KP_8:
      return extendedKey(72);
    case SDL_SCANCODE_KP_9:
      return extendedKey(73);
    case SDL_SCANCODE_KP_4:
      return extendedKey(75);
    case SDL_SCANCODE_KP_6:
      return extendedKey(77);
    case SDL_SCANCODE_KP_1:
      return extendedKey(79);
    case SDL_SCANCODE_KP_2:
      return extendedKey(80);
    case SDL_SCANCODE_KP_3:
      return extendedKey(81);
    case SDL_SCANCODE_KP_0:
      return extendedKey(82);
    case SDL_SCANCODE_KP_PERIOD:
      return extendedKey(83);
    default:
      return "";
  }
}

// The character the key types on a US keyboard, for Alt+key, which the PC reports by the
// key's position; '\0' for keys that type none.
char usCharacterOf(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
  constexpr std::pair<SDL_Scancode, char> others[] = {
      {SDL_SCANCODE_0, '0'},
      {SDL_SCANCODE_MINUS, '-'},
      {SDL_SCANCODE_EQUALS, '='},
      {SDL_SCANCODE_LEFTBRACKET, '['},
      {SDL_SCANCODE_RIGHTBRACKET, ']'},
      {SDL_SCANCODE_BACKSLASH, '\\'},
      {SDL_SCANCODE_SEMICOLON, ';'},
      {SDL_SCANCODE_APOSTROPHE, '\''},
      {SDL_SCANCODE_GRAVE, '`'},
      {SDL_SCANCODE_COMMA, ','},
      {SDL_SCANCODE_PERIOD, '.'},
      {SDL_SCANCODE_SLASH, '/'},
  };
  for (const auto& [code, character] : others)
    if (code == scancode) return character;
  return '\0';
}

std::string keyForKeyDown(const SDL_Keysym& key) {
  const KeyModifiers modifiers{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0,
                               (key.mod & KMOD_ALT) != 0};
  // Ctrl+letter by the layout's letter, as a PC keyboard driver would give it.
  if (modifiers.control && !modifiers.alt && key.sym >= SDLK_a && key.sym <= SDLK_z)
    return std::string(1, static_cast<char>(key.sym - SDLK_a + 1));
  if (modifiers.alt &&
      (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER))
    return "";  // Alt+Enter switches the display instead
  // Left Alt with a character key; AltGr (right Alt) types the layout's characters instead.
  if ((key.mod & KMOD_LALT) != 0) {
    if (const std::uint8_t code = altScanCode(usCharacterOf(key.scancode)); code != 0)
      return extendedKey(code);
  }
  if (key.scancode == SDL_SCANCODE_TAB && modifiers.shift) return extendedKey(scanShiftTab);
  std::string pcKey = keyForScancode(key.scancode, (key.mod & KMOD_NUM) != 0);
  if (pcKey.size() == 2)
    pcKey[1] = static_cast<char>(modifiedScanCode(static_cast<std::uint8_t>(pcKey[1]), modifiers));
  return pcKey;
}

// Decodes one UTF-8 sequence at `text`, moving past it; U+FFFD for a malformed one.
char32_t nextCharacter(const char*& text) {
  const auto byte = [&](int i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  int length = 1;
  char32_t character = 0xFFFD;
  if (lead < 0x80) {
    character = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    character = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    character = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    character = lead & 0x07;
  } else {
    ++text;
    return 0xFFFD;
  }
  for (int i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      text += i;
      return 0xFFFD;
    }
    character = (character << 6) | (byte(i) & 0x3F);
  }
  text += length;
  return character;
}

std::vector<std::string> keysForText(const char* text) {
  std::vector<std::string> keys;
  while (*text != '\0') {
    const char32_t character = nextCharacter(text);
    const std::uint8_t byte = cp852ByteFor(character);
    if (byte != 0) keys.emplace_back(1, static_cast<char>(byte));
  }
  return keys;
}

long long coarseNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The window's size when it is not full screen: the largest whole multiple of the screen that
// fits the desktop.
int windowScale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return std::max(1, std::min(usable.w / screenWidth, usable.h / screenHeight));
}

// Full screen windows are also made as large as the desktop: an X server without a window
// manager grants no full screen, and the window must then still be the size SDL takes it for.
SDL_Rect desktopBounds() {
  SDL_Rect bounds{0, 0, screenWidth, screenHeight};
  SDL_GetDisplayBounds(0, &bounds);
  return bounds;
}

void coverDesktop(SDL_Window* window) {
  const SDL_Rect desktop = desktopBounds();
  SDL_SetWindowPosition(window, desktop.x, desktop.y);
  SDL_SetWindowSize(window, desktop.w, desktop.h);
}

// The frame to show: the texture where presentationRect puts it, on black. Returns where.
SDL_Rect drawCentred(SDL_Renderer* renderer, SDL_Texture* texture) {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  const SDL_Rect target = presentationRect(width, height);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, &target);
  return target;
}

class SdlFrontEnd final : public FrontEnd {
 public:
  SdlFrontEnd(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture)
      : window_(window), renderer_(renderer), texture_(texture) {}
  SdlFrontEnd(const SdlFrontEnd&) = delete;
  SdlFrontEnd& operator=(const SdlFrontEnd&) = delete;

  ~SdlFrontEnd() override {
    SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  void enterGraphicsMode(const Screen& screen) override { showIfChanged(screen); }
  // The program is about to end: give the desktop or console back at once.
  void leaveGraphicsMode() override { SDL_HideWindow(window_); }

  void beforePoll(const Screen& screen, KeyQueue& keys) override {
    const long long now = coarseNanoseconds();
    if (now - lastPumpNanoseconds_ >= pumpIntervalNanoseconds) {
      lastPumpNanoseconds_ = now;
      takeEvents(keys);
    }
    if (closeRequested_) endProgram(0);
    showIfChanged(screen);
  }

  void beforeClockRead(const Screen& screen) override { showIfChanged(screen); }
  bool interactive() const override { return true; }

 private:
  void takeEvents(KeyQueue& keys) {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      if (isFullScreenToggle(event)) {
        toggleFullScreen();
        continue;
      }
      for (const std::string& key : keyTranslator_.keysFor(event)) keys.push(key);
      handleWindowEvent(event);
    }
  }

  void handleWindowEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT) closeRequested_ = true;
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
      case SDL_WINDOWEVENT_CLOSE:
        closeRequested_ = true;
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        presentWanted_ = true;
        break;
      default:
        break;
    }
  }

  void toggleFullScreen() {
    const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullScreen) {
      SDL_SetWindowFullscreen(window_, 0);
      const int scale = windowScale();
      SDL_SetWindowSize(window_, screenWidth * scale, screenHeight * scale);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
      coverDesktop(window_);
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_ShowCursor(fullScreen ? SDL_ENABLE : SDL_DISABLE);
    presentWanted_ = true;
  }

  void showIfChanged(const Screen& screen) {
    if (!uploaded_ || screen.generation() != uploadedGeneration_) {
      upload(screen);
      presentWanted_ = true;
    }
    if (!presentWanted_) return;
    presentWanted_ = false;
    present();
  }

  void upload(const Screen& screen) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    std::array<Uint32, 16> argb{};
    for (int index = 0; index < 16; ++index) {
      const Rgb8 colour = screen.paletteRgb(index);
      argb[index] =
          0xFF000000u | Uint32{colour.red} << 16 | Uint32{colour.green} << 8 | colour.blue;
    }
    for (int y = 0; y < screenHeight; ++y) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(pixels) + y * pitch);
      for (int x = 0; x < screenWidth; ++x) row[x] = argb[screen.pixel(x, y) & 0x0F];
    }
    SDL_UnlockTexture(texture_);
    uploaded_ = true;
    uploadedGeneration_ = screen.generation();
  }

  void present() {
    drawCentred(renderer_, texture_);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_;
  bool uploaded_ = false;
  std::uint64_t uploadedGeneration_ = 0;
  bool presentWanted_ = false;
  PcKeyTranslator keyTranslator_;
  bool closeRequested_ = false;
  long long lastPumpNanoseconds_ = 0;
};

// SDL's drivers that show nothing a person can see: SDL takes them when there is no display.
bool showsNothing(std::string_view driver) {
  return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// The video drivers that can show something, in SDL's order of preference. Wayland is left
// out where it cannot be reached, so that libwayland adds no line of its own to the error.
std::string displayDrivers() {
  const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  const bool waylandReachable =
      (runtimeDirectory && *runtimeDirectory) || (waylandDisplay && *waylandDisplay == '/');
  std::string drivers;
  for (int index = 0; index < SDL_GetNumVideoDrivers(); ++index) {
    const std::string driver = SDL_GetVideoDriver(index);
    if (showsNothing(driver)) continue;
    if (driver == "wayland" && !waylandReachable) continue;
    drivers += (drivers.empty() ? "" : ",") + driver;
  }
  return drivers;
}

// On X11 the software renderer draws straight into the window through shared memory; the
// accelerated one would load the whole GL stack (Mesa and LLVM, ~90 MB) to show one small
// picture. On a bare console SDL can show nothing without EGL, and its first choice there,
// OpenGL, draws nothing at all when libGL is missing: GLES 2 it is, the one GL library the
// package asks for, and no other, so that a missing one is an error rather than a black
// screen. Elsewhere (Wayland) SDL picks.
SDL_Renderer* createRenderer(SDL_Window* window, bool console) {
  if (console) {
    for (int index = 0; index < SDL_GetNumRenderDrivers(); ++index) {
      SDL_RendererInfo info{};
      if (SDL_GetRenderDriverInfo(index, &info) == 0 && std::string_view(info.name) == "opengles2")
        return SDL_CreateRenderer(window, index, 0);
    }
    SDL_SetError("this SDL has no GLES 2 renderer");
    return nullptr;
  }
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Renderer* software = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
      return software;
  }
  return SDL_CreateRenderer(window, -1, 0);
}

}  // namespace

// One frame of two colours drawn where the screen will be, and read back.
bool drawsTexture(SDL_Renderer* renderer, SDL_Texture* texture) {
  constexpr Uint32 left = 0xFF55FF55, right = 0xFFAA00AA;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
  for (int y = 0; y < screenHeight; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(pixels) + y * pitch);
    for (int x = 0; x < screenWidth; ++x) row[x] = x < screenWidth / 2 ? left : right;
  }
  SDL_UnlockTexture(texture);
  const SDL_Rect target = drawCentred(renderer, texture);
  const auto readsAs = [&](int x, Uint32 expected) {
    const SDL_Rect pixel{x, target.y + target.h / 2, 1, 1};
    Uint32 read = 0;
    if (SDL_RenderReadPixels(renderer, &pixel, SDL_PIXELFORMAT_ARGB8888, &read, 4) != 0)
      return true;
    return (read | 0xFF000000u) == expected;
  };
  const bool draws =
      readsAs(target.x + target.w / 4, left) && readsAs(target.x + target.w * 3 / 4, right);
  SDL_RenderClear(renderer);
  return draws;
}

std::unique_ptr<FrontEnd> openSdlFrontEnd(std::string& error, const std::string& title) {
  // Ctrl-C is a key here, and SIGINT/SIGTERM belong to the exit guards, not to SDL_QUIT.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const std::string drivers = displayDrivers();
  if (drivers.empty()) {
    error = "this SDL has no display driver";
    return nullptr;
  }
  // A driver named in SDL_VIDEODRIVER still wins over this list; set but empty, as
  // `SDL_VIDEODRIVER= lumitakt` clears it, it names none, though SDL would take it for set.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(),
                          named && !*named ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  if (const std::string_view driver = SDL_GetCurrentVideoDriver(); showsNothing(driver)) {
    error = "SDL_VIDEODRIVER names SDL's " + std::string(driver) + " driver, which shows nothing";
    SDL_Quit();
    return nullptr;
  }
  const bool console = std::string_view(SDL_GetCurrentVideoDriver()) == "KMSDRM";
  // Without libudev SDL finds no keyboard on the console: a screen no key would reach.
  if (console && !libraryLoads("libudev.so.1")) {
    error = "SDL finds no keyboard on the console without libudev.so.1";
    SDL_Quit();
    return nullptr;
  }
  // Nor where the keyboards are closed to the user: logind opens the display to whoever is
  // logged in on the console, but not the keyboards, and no key would end the program.
  if (console && consoleKeyboardAccess() != KeyboardAccess::readable) {
    error = "SDL cannot read a keyboard on the console";
    SDL_Quit();
    return nullptr;
  }
  // Mesa writes a line for each driver it tries and does not find (the device's own, zink)
  // at every start, though the next one works: kept only if the display cannot be opened.
  HeldStandardError mesaNotes;
  if (console) {
    mesaNotes.hold();
    // The window's EGL surface made for GLES 2 from the start: SDL would otherwise load libGL
    // for it, which the console path does not need.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  }
  const SDL_Rect desktop = desktopBounds();
  SDL_Window* window = SDL_CreateWindow(
      title.c_str(), desktop.x, desktop.y, desktop.w, desktop.h,
      SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // No vsync: a present inside a keyboard poll must never wait for the display's refresh.
  SDL_Renderer* renderer = window ? createRenderer(window, console) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   screenWidth, screenHeight)
               : nullptr;
  if (texture && !drawsTexture(renderer, texture)) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    SDL_SetError("SDL's %s renderer draws nothing", info.name ? info.name : "");
    SDL_DestroyTexture(texture);
    texture = nullptr;
  }
  if (!texture) {
    error = SDL_GetError();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  mesaNotes.drop();
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return std::make_unique<SdlFrontEnd>(window, renderer, texture);
}

std::vector<std::string> PcKeyTranslator::keysFor(const SDL_Event& event) {
  const bool altKeyJustCame = std::exchange(altKeyJustCame_, false);
  if (event.type == SDL_TEXTINPUT) {
    if (altKeyJustCame) return {};  // the text of the Alt+key just reported
    return keysForText(event.text.text);
  }
  if (event.type != SDL_KEYDOWN) return {};
  std::string key = keyForKeyDown(event.key.keysym);
  if (key.empty()) return {};
  altKeyJustCame_ =
      (event.key.keysym.mod & KMOD_LALT) != 0 && usCharacterOf(event.key.keysym.scancode) != '\0';
  return {key};
}

bool isFullScreenToggle(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return false;
  const SDL_Scancode scancode = event.key.keysym.scancode;
  return (event.key.keysym.mod & KMOD_ALT) != 0 &&
         (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER);
}

SDL_Rect presentationRect(int outputWidth, int outputHeight) {
  const int scale = std::min(outputWidth / screenWidth, outputHeight / screenHeight);
  int width = screenWidth * scale, height = screenHeight * scale;
  if (scale < 1) {
    // Smaller than the screen itself: the largest 4:3 area, pixels then a little uneven.
    width = std::min(outputWidth, outputHeight * 4 / 3);
    height = width * 3 / 4;
  }
  return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

std::uint8_t cp852ByteFor(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<std::uint8_t>(character);
  const auto found = std::find(cp852Upper.begin(), cp852Upper.end(), character);
  if (found == cp852Upper.end()) return 0;
  return static_cast<std::uint8_t>(0x80 + (found - cp852Upper.begin()));
}
