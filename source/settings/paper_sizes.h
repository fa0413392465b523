// TWAIN paper sizes (TWSS_ codes) and the user's default paper size.
#pragma once

// Width and height in inches of TWSS_ codes 1 to 53 (code 8, unassigned, is 0 x 0); false for others.
bool PaperSizeInches(int twss, double& width, double& height);
// The TWSS_ code for a LOCALE_IPAPERSIZE number: letter, legal and A3 by name, A4 for the rest.
int PaperSizeFromLocale(int localePaperSize);
