function property(value, context) { return value == 1 || value == 2; }
