#include "installer/prompt.h"

#include "textscreen/textscreen.h"

char UpperLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::string UpperLetters(std::string text) {
  for (char& c : text) c = UpperLetter(c);
  return text;
}

char ReadChoiceKey(std::string_view letters) {
  for (;;) {
    ReadKeyCode(LastKey);
    Beep();
    char ch = static_cast<char>(LastKey & 0xFF);
    if (ch != 0 && letters.find(UpperLetter(ch)) != std::string_view::npos) return ch;
  }
}
