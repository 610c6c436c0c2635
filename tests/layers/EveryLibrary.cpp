// The program that links every static library of the build whole (its main
// is the tests' own, from the test support): two libraries that define
// the same name cannot both be in it.
