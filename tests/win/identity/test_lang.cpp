// A stand-in language library: nothing but its string table (generated per language).
