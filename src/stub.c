/* The package's code lives in the engine archive that src/Makevars links in. */
