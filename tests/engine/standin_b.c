/* Lacks the entry points standin_b_two and standin_b_missing_value that the tests ask for. */
int standin_b_one(void) { return 1; }
