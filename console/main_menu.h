#pragma once

// The main routine: start-up, the main menu and the hand-over to the chosen test. Every test
// but the sweep test ends the program itself; after the sweep test this returns the status.
int RunMarbleton();
