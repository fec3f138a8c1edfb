// The text-screen toolkit: direct writes into the screen cells, boxes with a
// title, padded, centred and upper-cased texts, key codes with the insert
// toggle, the two-tone beep and the ESC prompt on a screen row.
// Columns 0-79 and rows 0-24 of the whole screen.
#pragma once

#include <cstdint>

#include "platform/len_string.h"

using ScreenText = LenString<80>;

extern uint16_t VideoSegment;
extern uint16_t ScreenAttr;
extern bool InsertMode;
extern bool NoSnowWait;
extern ScreenText PadSpaces;
extern uint16_t LastKey;
extern uint16_t AccentAttr;  // 0x34
extern uint16_t PromptAttr;  // 0x47
extern uint16_t NormalAttr;  // 0x1E

// Key codes as ReadKeyCode stores them.
constexpr uint16_t KeyEnter = 13;
constexpr uint16_t KeyBackspace = 8;
constexpr uint16_t KeyEsc = 27;
constexpr uint16_t KeyF10 = 0x4400;
constexpr uint16_t KeyUp = 0x4800;
constexpr uint16_t KeyDown = 0x5000;
constexpr uint16_t KeyLeft = 0x4B00;
constexpr uint16_t KeyRight = 0x4D00;
constexpr uint16_t KeyHome = 0x4700;
constexpr uint16_t KeyEnd = 0x4F00;
constexpr uint16_t KeyIns = 0x5200;
constexpr uint16_t KeyDel = 0x5300;

// Sets the toolkit state to its initial values (tests).
void ResetTextScreen();

void WriteAt(const ScreenText& text, int16_t column, int16_t row);
void DrawBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const ScreenText& title,
             int16_t titleMode, int16_t alignment);
ScreenText Replicate(uint8_t ch, int n);
ScreenText PadRight(const ScreenText& text, int n);
ScreenText CenterText(const ScreenText& text, int n);
ScreenText UpperText(const ScreenText& text);
void ReadKeyCode(uint16_t& code);
void ShowInsMode();
void Beep();
void WaitForEsc(const ScreenText& message, int16_t row);
void GetEquipment(uint16_t& equipment);
void SetCursorShape(uint16_t shape);
void SetAttr(uint16_t attr);
void UseAccentAttr();
void UseNormalAttr();
