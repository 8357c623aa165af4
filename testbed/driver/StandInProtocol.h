#ifndef VELM_STANDIN_PROTOCOL_H
#define VELM_STANDIN_PROTOCOL_H
/* What the stand-in driver and the test code agree on: its two devices, the
 * record file it appends every product request to, the entry layout of that
 * file and the test-only control codes. Plain C, shared by the kernel driver
 * (C, MinGW DDK) and the C++ test support library. Everything is little-endian
 * and packed without gaps; the static_asserts pin the layout. */
#include <assert.h>
#include <stdint.h>

/* Product device, exactly the one the deliverables open ("\\.\Velmora"). */
#define VELM_STANDIN_PRODUCT_DEVICE L"\\Device\\Velmora"
#define VELM_STANDIN_PRODUCT_LINK L"\\DosDevices\\Velmora"
/* Control device for the test-only codes, so that the tests' own opens and
 * closes never show up in the record. */
#define VELM_STANDIN_CONTROL_DEVICE L"\\Device\\VelmoraStandIn"
#define VELM_STANDIN_CONTROL_LINK L"\\DosDevices\\VelmoraStandIn"
#define VELM_STANDIN_CONTROL_PATH L"\\\\.\\VelmoraStandIn"

/* The record file, as the driver names it and as a program names it. */
#define VELM_STANDIN_RECORD_NT_PATH L"\\??\\C:\\velmora-driver-record.bin"
#define VELM_STANDIN_RECORD_DOS_PATH L"C:\\velmora-driver-record.bin"

/* Service control manager entry the stand-in is installed under: the product
 * driver's own, so installer code paths meet the stand-in unchanged. */
#define VELM_STANDIN_SERVICE_NAME L"VelmoraDriver"

enum VelmStandInEntryKind {
  VELM_STANDIN_ENTRY_OPEN = 1,   /* IRP_MJ_CREATE on the product device */
  VELM_STANDIN_ENTRY_CLOSE = 2,  /* IRP_MJ_CLOSE on the product device */
  VELM_STANDIN_ENTRY_CONTROL = 3 /* IRP_MJ_DEVICE_CONTROL, any non-test code */
};

enum VelmStandInEntryFlags {
  /* Failed on purpose because of REFUSE_NEXT. */
  VELM_STANDIN_FLAG_REFUSED = 1
};

/* One entry of the record file: this header, then DataLength input bytes. */
typedef struct VelmStandInEntryHeader {
  uint32_t Kind;         /* VelmStandInEntryKind */
  uint32_t Code;         /* control code; 0 for opens and closes */
  uint32_t Status;       /* NTSTATUS the request was completed with */
  uint32_t Flags;        /* VelmStandInEntryFlags */
  uint32_t InputLength;  /* input buffer length the caller passed */
  uint32_t OutputLength; /* output buffer length the caller passed */
  uint32_t Information;  /* bytes returned to the caller */
  uint32_t DataLength;   /* input bytes that follow: InputLength for buffered and
                            direct codes, 0 for METHOD_NEITHER */
} VelmStandInEntryHeader;

static_assert(sizeof(VelmStandInEntryHeader) == 32, "record entries start with 32 bytes");

/* Test-only control codes, served on either device and never recorded:
 * device type 0x22, METHOD_BUFFERED, FILE_ANY_ACCESS, function 0xB00 onward,
 * well away from the product's 0xAA0-0xAA8. */
enum VelmStandInTestCode {
  /* Forget every test setting and delete the record file. No input. */
  VELM_STANDIN_IOCTL_RESET = 0x00222C00,
  /* Input u32 N [, u32 NTSTATUS]: the next N product control requests fail
   * with that status (0 or absent: STATUS_INVALID_DEVICE_REQUEST). */
  VELM_STANDIN_IOCTL_REFUSE_NEXT = 0x00222C04,
  /* Input 0..8 bytes: what later IOCTL_GIVE_DATA requests return. */
  VELM_STANDIN_IOCTL_SET_GIVE_DATA = 0x00222C08
};
/* There is no code to refuse opens: under Wine the opener gets its handle
 * before the driver sees IRP_MJ_CREATE, so a driver cannot fail an open.
 * The test library refuses opens by other means (DenyOpens). */

/* Input of REFUSE_NEXT; Status may be left out (4 bytes) or 0 for the default. */
typedef struct VelmStandInRefuseInput {
  uint32_t Count;
  uint32_t Status;
} VelmStandInRefuseInput;

static_assert(sizeof(VelmStandInRefuseInput) == 8, "REFUSE_NEXT takes 4 or 8 bytes");

/* The one product code with an answer (IOCTL_GIVE_DATA) and its largest answer. */
enum { VELM_STANDIN_GIVE_DATA_CODE = 0x00222A80, VELM_STANDIN_GIVE_DATA_MAX = 8 };

#endif /* VELM_STANDIN_PROTOCOL_H */
