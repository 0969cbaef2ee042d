# Writes the SHA-256 of the helper program into a source file: the application checks the helper it
# carries against the one it was built with before installing it as root.
#   cmake -DINPUT=<helper program> -DOUTPUT=<source file> -P HelperDigest.cmake
file(SHA256 "${INPUT}" digest)
file(WRITE "${OUTPUT}" "// Generated from the helper program at build time.\n"
  "#include \"qwcore/core/HelperInstaller.h\"\n\n"
  "const char* VACore::PrivilegedHelper::packagedHelperSha256() { return \"${digest}\"; }\n")
