// The SDL2 front end: the 640 x 480 screen full screen or in a window, and the keyboard as PC
// key strings.
//
// Supports: whichever video driver SDL finds (X11, Wayland, KMS/DRM on a bare console); full
// screen by default, Alt+Enter toggling a window; the screen scaled by the largest whole
// factor that fits, centred on black, pixels square and sharp; the mouse pointer hidden in
// full screen; Esc, Enter, Backspace, Tab, F1-F12, the arrows, PgUp, PgDn, Home, End, Insert
// and Delete (on the keypad too, with NumLock off), with Shift, Ctrl and Alt as their PC scan
// codes; letters and digits as the layout types them (text input), in code page 852;
// Ctrl+letter as bytes 1-26 (Ctrl-C does not interrupt); left Alt with a character key as that
// key's scan code (AltGr types the layout's characters); held keys repeating; closing the
// window ends the program as "I" does.
// Does not support: Ctrl-Break (dropped, as the program wants); the mouse; characters code page
// 852 lacks (dropped). On a bare console SDL needs the user in the video
// and input groups.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/front_end.h"

// Opens the display, its window under `title`; null, with SDL's reason in `error`, when there
// is none.
std::unique_ptr<FrontEnd> openSdlFrontEnd(std::string& error,
                                          const std::string& title = "Lumitakt");

// A renderer that was made but draws nothing must not be taken for one that works: whether a
// frame drawn with `texture` (the screen's size, streaming) reads back as drawn, before
// anything is shown. Where SDL cannot read back, the renderer is taken at its word.
bool drawsTexture(SDL_Renderer* renderer, SDL_Texture* texture);

// Turns SDL's events into PC key strings, usually none or one an event. Remembers one thing
// between events: that an Alt+key just came as its scan code, so the text SDL may send for
// the same press, the event right after it, is not typed as well.
class PcKeyTranslator {
 public:
  std::vector<std::string> keysFor(const SDL_Event& event);

 private:
  bool altKeyJustCame_ = false;
};

// Whether the event is the Alt+Enter that switches between window and full screen.
bool isFullScreenToggle(const SDL_Event& event);

// Where the screen goes on an output of this many pixels: the largest whole scale that fits,
// centred (or, on an output smaller than the screen, the largest 4:3 area).
SDL_Rect presentationRect(int outputWidth, int outputHeight);

// The code page 852 byte for a Unicode character; 0 when the code page has none.
std::uint8_t cp852ByteFor(char32_t character);
