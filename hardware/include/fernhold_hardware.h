/* Hardware identity of the machine the program runs on: the C interface of
 * libfernhold-hardware.so.3. Every string returned belongs to the handle and
 * stays valid until the handle is destroyed; callers copy it and never free
 * it. */
#ifndef FERNHOLD_HARDWARE_H
#define FERNHOLD_HARDWARE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FernholdHardwareInformation FernholdHardwareInformation;

/* Reads the machine's identity; NULL when out of memory. */
FernholdHardwareInformation* FernholdHardwareInformation_create(void);
void FernholdHardwareInformation_destroy(FernholdHardwareInformation* info);

/* The machine's UUID as 32 hexadecimal digits, without hyphens. */
const char* FernholdHardwareInformation_get_uuid(FernholdHardwareInformation* info);
/* The operating system's machine id, 32 hexadecimal digits. */
const char* FernholdHardwareInformation_get_machine_id(FernholdHardwareInformation* info);
const char* FernholdHardwareInformation_get_cpu_serial_number(FernholdHardwareInformation* info);
/* The value under a key, or "null" when the machine has none. */
const char* FernholdHardwareInformation_get_hardware_info(FernholdHardwareInformation* info,
                                                          const char* key);

#ifdef __cplusplus
}
#endif

#endif
