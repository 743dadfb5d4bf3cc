// A port library with only the read function: binding must refuse it.
extern "C" __attribute__((visibility("default"))) unsigned char DlPortReadPortUchar(
    unsigned short) {
  return 0xFF;
}
