// The steps of the installer's completion (FinishInstallation runs them).
#pragma once

// Asks for diskette #1 until the install set's first file opens in the target.
void WaitForDisketteOne();
// Reports a missing main executable and sets SkipFinal.
void CheckMainExecutable();
// Looks for the samples program in the source folder and starts it.
void RunSamples();
// The closing screen.
void ShowFinishedScreen();
