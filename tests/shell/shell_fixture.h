// Helpers for driving velbrix's real windows in-process: start-up and teardown, fixture files,
// dropped-file handles, painted pixels read back, and a hook that operates modal boxes.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resource.h"
#include "shell.h"

// A picture to write as a bitmap file: top row first, colours as RGB.
struct TestPicture {
  int width = 0, height = 0;
  std::function<COLORREF(int x, int y)> colour;
};

// Writes an uncompressed 24-bit bitmap file.
void WriteBmp24(const std::string &path, const TestPicture &picture);
// Writes an uncompressed paletted bitmap (1, 4 or 8 bits) with the given colours as its table.
void WriteBmpIndexed(const std::string &path, int bits, int width, int height,
                     const std::vector<COLORREF> &palette,
                     const std::function<int(int x, int y)> &index);
void WriteBytes(const std::string &path, const std::string &bytes);
// Absolute path of a scratch file in the test's working directory.
std::string ScratchPath(const std::string &name);

// A drop handle as Explorer makes it: DROPFILES followed by the ANSI paths, double-terminated.
HDROP MakeDrop(const std::vector<std::string> &paths);

// Runs the posted and sent messages that are waiting, the way the program's loop does.
void PumpMessages();

std::string ControlText(int id);
std::string WindowText(HWND window);
bool ControlEnabled(int id);
bool ControlVisible(int id);

// The strip as painted, read back from the main window after a synchronous repaint.
struct StripPixels {
  int width = 0;
  std::vector<uint32_t> bgrx; // top-down, 0x00RRGGBB
  COLORREF At(int x, int y) const;
};
StripPixels CaptureStrip();
bool IsPatternColour(COLORREF c);
bool NearColour(COLORREF a, COLORREF b, int tolerance = 8);
// Only black and the pattern colour in the rectangle, on lines rising to the right.
void ExpectPatternIn(const StripPixels &s, int left, int top, int right, int bottom);
// The pattern right of and below a picture of that size at the strip's top-left corner.
void ExpectPatternBesideAndBelow(const StripPixels &s, int width, int height);

// A modal window (message box or dialog) seen by the hook when it was activated.
struct ModalSeen {
  HWND window;
  std::string caption;
  std::string text; // the longest static text inside
  HWND owner;
};

// While alive, every top-level dialog window (message box, file dialog) that shows on this
// thread is recorded and handed once to the action, which operates it by posting commands.
class ModalHook {
public:
  explicit ModalHook(std::function<void(const ModalSeen &)> action);
  ~ModalHook();
  std::vector<ModalSeen> seen;

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  static BOOL CALLBACK Visit(HWND window, LPARAM);
  UINT_PTR timer_;
  std::vector<HWND> handled_;
  std::function<void(const ModalSeen &)> action_;
};

// Starts the program in-process with the argument text and ends it again.
class ShellTest : public ::testing::Test {
protected:
  void TearDown() override;
  void Start(const char *args = "");
  // Closes the main window and runs the loop until the quit message: the exit code.
  int Close();
  // Types into the path field as a user would: one WM_CHAR per character.
  void Type(const std::string &text);
  void SetPath(const std::string &path);
  void Repaint();
  void Mouse(UINT message, int x, int y, WPARAM keys = 0);
  bool started_ = false;
};
