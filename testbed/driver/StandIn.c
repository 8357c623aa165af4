/* Stand-in for the protection driver, for tests under Wine.
 *
 * Serves \Device\Velmora (link \DosDevices\Velmora) like the real driver would
 * at its interface: opens, closes and every control request succeed. Each of
 * them is appended to the record file so a test can check exactly what a
 * deliverable sent. A second device, \Device\VelmoraStandIn, takes the
 * test-only codes (refuse requests, choose GIVE_DATA's answer, reset)
 * without leaving traces in the record. */
#include <ntifs.h>

#include "testbed/driver/StandInProtocol.h"

enum { kPoolTag = 0x6E496456 /* "VdIn" */ };

/* Test settings and the record file are shared by every request; one mutex
 * keeps each decision and its record entry together, so entries appear in
 * the order the requests were served and are never interleaved. */
typedef struct StandInState {
  KMUTEX lock;
  ULONG refuseCount;
  NTSTATUS refuseStatus;
  ULONG giveDataLength;
  UCHAR giveData[VELM_STANDIN_GIVE_DATA_MAX];
} StandInState;

static StandInState g_state;
static PDEVICE_OBJECT g_productDevice;
static PDEVICE_OBJECT g_controlDevice;

static void LockState(void) {
  KeWaitForSingleObject(&g_state.lock, Executive, KernelMode, FALSE, NULL);
}

static void UnlockState(void) { KeReleaseMutex(&g_state.lock, FALSE); }

static void ForgetSettings(void) {
  g_state.refuseCount = 0;
  g_state.refuseStatus = STATUS_INVALID_DEVICE_REQUEST;
  g_state.giveDataLength = 0;
  RtlZeroMemory(g_state.giveData, sizeof g_state.giveData);
}

static void InitRecordAttributes(OBJECT_ATTRIBUTES *attrs, UNICODE_STRING *path) {
  RtlInitUnicodeString(path, VELM_STANDIN_RECORD_NT_PATH);
  InitializeObjectAttributes(attrs, path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
}

/* Opens, appends and closes the file for every entry, so a test can read or
 * delete it at any moment. The entry goes out in one write. Called with the
 * lock held. A failed write loses that entry only; the request is still served. */
static void AppendEntry(const VelmStandInEntryHeader *header, const void *data) {
  SIZE_T total = sizeof *header + header->DataLength;
  PUCHAR buffer = ExAllocatePoolWithTag(NonPagedPool, total, kPoolTag);
  if (!buffer) {
    return;
  }
  RtlCopyMemory(buffer, header, sizeof *header);
  if (header->DataLength) {
    RtlCopyMemory(buffer + sizeof *header, data, header->DataLength);
  }

  UNICODE_STRING path;
  OBJECT_ATTRIBUTES attrs;
  InitRecordAttributes(&attrs, &path);
  HANDLE file;
  IO_STATUS_BLOCK io;
  NTSTATUS status = ZwCreateFile(&file, FILE_APPEND_DATA | SYNCHRONIZE, &attrs, &io, NULL,
                                 FILE_ATTRIBUTE_NORMAL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_OPEN_IF,
                                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
                                 NULL, 0);
  if (NT_SUCCESS(status)) {
    LARGE_INTEGER end;
    end.HighPart = -1;
    end.LowPart = FILE_WRITE_TO_END_OF_FILE;
    ZwWriteFile(file, NULL, NULL, NULL, &io, buffer, (ULONG)total, &end, NULL);
    ZwClose(file);
  }
  ExFreePoolWithTag(buffer, kPoolTag);
}

static void DeleteRecord(void) {
  UNICODE_STRING path;
  OBJECT_ATTRIBUTES attrs;
  InitRecordAttributes(&attrs, &path);
  ZwDeleteFile(&attrs);
}

static void RecordSimple(ULONG kind) {
  VelmStandInEntryHeader header;
  RtlZeroMemory(&header, sizeof header);
  header.Kind = kind;
  AppendEntry(&header, NULL);
}

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Opens and closes of the product device are recorded; both always succeed.
 * Refusing an open would change nothing: Wine hands the opener its handle
 * before this runs. */
static NTSTATUS DispatchCreateClose(PDEVICE_OBJECT device, PIRP irp) {
  if (device == g_productDevice) {
    BOOLEAN open = IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE;
    LockState();
    RecordSimple(open ? VELM_STANDIN_ENTRY_OPEN : VELM_STANDIN_ENTRY_CLOSE);
    UnlockState();
  }
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* Cleanup (last handle gone) precedes the recorded close; nothing to do. */
static NTSTATUS DispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS DispatchUnsupported(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static BOOLEAN IsTestCode(ULONG code) {
  return code == VELM_STANDIN_IOCTL_RESET || code == VELM_STANDIN_IOCTL_REFUSE_NEXT ||
         code == VELM_STANDIN_IOCTL_SET_GIVE_DATA;
}

static NTSTATUS ServeTestCode(ULONG code, const UCHAR *input, ULONG inputLength) {
  NTSTATUS status = STATUS_SUCCESS;
  LockState();
  switch (code) {
    case VELM_STANDIN_IOCTL_RESET:
      ForgetSettings();
      DeleteRecord();
      break;
    case VELM_STANDIN_IOCTL_REFUSE_NEXT: {
      VelmStandInRefuseInput refuse;
      if (inputLength != sizeof refuse.Count && inputLength != sizeof refuse) {
        status = STATUS_INVALID_PARAMETER;
        break;
      }
      RtlZeroMemory(&refuse, sizeof refuse);
      RtlCopyMemory(&refuse, input, inputLength);
      g_state.refuseCount = refuse.Count;
      g_state.refuseStatus =
          refuse.Status ? (NTSTATUS)refuse.Status : STATUS_INVALID_DEVICE_REQUEST;
      break;
    }
    case VELM_STANDIN_IOCTL_SET_GIVE_DATA:
      if (inputLength > VELM_STANDIN_GIVE_DATA_MAX) {
        status = STATUS_INVALID_PARAMETER;
        break;
      }
      g_state.giveDataLength = inputLength;
      RtlZeroMemory(g_state.giveData, sizeof g_state.giveData);
      if (inputLength) {
        RtlCopyMemory(g_state.giveData, input, inputLength);
      }
      break;
    default:
      status = STATUS_INVALID_DEVICE_REQUEST;
      break;
  }
  UnlockState();
  return status;
}

/* Product requests: every code succeeds unless a test asked for a refusal;
 * only GIVE_DATA has an answer. With METHOD_BUFFERED the input and output
 * share SystemBuffer, so the entry is written before any output is copied. */
static NTSTATUS ServeProductCode(PIRP irp, const IO_STACK_LOCATION *stack) {
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  PUCHAR buffer = irp->AssociatedIrp.SystemBuffer;
  BOOLEAN buffered = (code & 3) != METHOD_NEITHER;

  VelmStandInEntryHeader header;
  RtlZeroMemory(&header, sizeof header);
  header.Kind = VELM_STANDIN_ENTRY_CONTROL;
  header.Code = code;
  header.InputLength = inputLength;
  header.OutputLength = outputLength;
  header.DataLength = buffered && buffer ? inputLength : 0;

  NTSTATUS status = STATUS_SUCCESS;
  ULONG information = 0;
  LockState();
  if (g_state.refuseCount) {
    g_state.refuseCount--;
    status = g_state.refuseStatus;
    header.Flags = VELM_STANDIN_FLAG_REFUSED;
  } else if (code == VELM_STANDIN_GIVE_DATA_CODE) {
    if (outputLength < g_state.giveDataLength || (g_state.giveDataLength && !buffer)) {
      status = STATUS_BUFFER_TOO_SMALL;
    } else {
      information = g_state.giveDataLength;
    }
  }
  header.Status = (uint32_t)status;
  header.Information = information;
  AppendEntry(&header, buffer);
  if (information) {
    RtlCopyMemory(buffer, g_state.giveData, information);
  }
  UnlockState();
  return Complete(irp, status, information);
}

static NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  if (IsTestCode(code)) {
    const UCHAR *input = irp->AssociatedIrp.SystemBuffer;
    ULONG inputLength = input ? stack->Parameters.DeviceIoControl.InputBufferLength : 0;
    return Complete(irp, ServeTestCode(code, input, inputLength), 0);
  }
  if (device != g_productDevice) {
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  return ServeProductCode(irp, stack);
}

static void RemoveDevice(PDEVICE_OBJECT *device, const WCHAR *linkName) {
  if (!*device) {
    return;
  }
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, linkName);
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(*device);
  *device = NULL;
}

/* Lets the service be stopped, deleted and started again in one session. */
static void DriverUnload(PDRIVER_OBJECT driver) {
  (void)driver;
  RemoveDevice(&g_controlDevice, VELM_STANDIN_CONTROL_LINK);
  RemoveDevice(&g_productDevice, VELM_STANDIN_PRODUCT_LINK);
}

static NTSTATUS AddDevice(PDRIVER_OBJECT driver, const WCHAR *deviceName,
                          const WCHAR *linkName, PDEVICE_OBJECT *device) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, deviceName);
  NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, device);
  if (!NT_SUCCESS(status)) {
    *device = NULL;
    return status;
  }
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, linkName);
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(*device);
    *device = NULL;
    return status;
  }
  (*device)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  (void)registryPath;
  /* The image may stay mapped between a stop and the next start: start clean. */
  RtlZeroMemory(&g_state, sizeof g_state);
  KeInitializeMutex(&g_state.lock, 0);
  ForgetSettings();
  g_productDevice = NULL;
  g_controlDevice = NULL;

  for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
    driver->MajorFunction[i] = DispatchUnsupported;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
  driver->DriverUnload = DriverUnload;

  NTSTATUS status = AddDevice(driver, VELM_STANDIN_PRODUCT_DEVICE, VELM_STANDIN_PRODUCT_LINK,
                              &g_productDevice);
  if (NT_SUCCESS(status)) {
    status = AddDevice(driver, VELM_STANDIN_CONTROL_DEVICE, VELM_STANDIN_CONTROL_LINK,
                       &g_controlDevice);
  }
  if (!NT_SUCCESS(status)) {
    DriverUnload(driver);
  }
  return status;
}
