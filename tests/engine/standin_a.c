/* A small library the loader tests load in place of a real one. */
int standin_a_one(void) { return 42; }
int standin_a_value = 7;
