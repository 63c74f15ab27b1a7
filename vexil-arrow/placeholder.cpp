/// Component anchor.
