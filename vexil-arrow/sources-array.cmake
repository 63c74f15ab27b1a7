# Arrays, builders and growables (paths relative to vexil-arrow/).
