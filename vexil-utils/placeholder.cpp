/// Component anchor until the first utility lands.
