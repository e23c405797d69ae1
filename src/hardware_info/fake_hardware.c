/* A stand-in of the hardware identity library for tests: it answers what the
 * test sets with FakeHardware_set (NULL answers NULL) and counts the handles
 * it gives out and takes back. Built a second time with FAKE_WITHOUT_SERIAL,
 * it lacks one function. */
#include <stddef.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

struct Handle {
  int live;
};

static const char* answer_uuid;
static const char* answer_machine_id;
static const char* answer_serial;
static const char* answer_info;
static char last_key[256];
static int created, destroyed, bad_destroys, fail_create;
static struct Handle handles[64];

EXPORT void FakeHardware_set(const char* uuid, const char* machine_id, const char* serial,
                             const char* info) {
  answer_uuid = uuid;
  answer_machine_id = machine_id;
  answer_serial = serial;
  answer_info = info;
}

/* created, destroyed, and destroys of a handle that was not live. */
EXPORT void FakeHardware_counts(int* c, int* d, int* bad) {
  *c = created;
  *d = destroyed;
  *bad = bad_destroys;
}

EXPORT const char* FakeHardware_last_key(void) { return last_key; }

/* Makes create answer NULL while set. */
EXPORT void FakeHardware_fail_create(int fail) { fail_create = fail; }

EXPORT void* FernholdHardwareInformation_create(void) {
  if (fail_create || created >= 64) return NULL;
  struct Handle* h = &handles[created++];
  h->live = 1;
  return h;
}

EXPORT void FernholdHardwareInformation_destroy(void* p) {
  struct Handle* h = p;
  if (h < handles || h >= handles + created || !h->live) {
    ++bad_destroys;
    return;
  }
  h->live = 0;
  ++destroyed;
}

EXPORT const char* FernholdHardwareInformation_get_uuid(void* p) {
  (void)p;
  return answer_uuid;
}

EXPORT const char* FernholdHardwareInformation_get_machine_id(void* p) {
  (void)p;
  return answer_machine_id;
}

#ifndef FAKE_WITHOUT_SERIAL
EXPORT const char* FernholdHardwareInformation_get_cpu_serial_number(void* p) {
  (void)p;
  return answer_serial;
}
#endif

EXPORT const char* FernholdHardwareInformation_get_hardware_info(void* p, const char* key) {
  (void)p;
  strncpy(last_key, key ? key : "", sizeof last_key - 1);
  return answer_info;
}
