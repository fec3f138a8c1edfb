// The installer's prompt loops: keys are read, with a beep after each, until
// one whose upper case is among the listed letters; every other key is
// ignored.
#pragma once

#include <string>
#include <string_view>

// The letters a-z made capital; every other character unchanged.
char UpperLetter(char ch);
std::string UpperLetters(std::string text);

// Reads keys into LastKey until one of the letters (upper case) arrives;
// returns that key's character as typed.
char ReadChoiceKey(std::string_view letters);
