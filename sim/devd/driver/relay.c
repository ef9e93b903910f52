/* The requests of one open of a module's device, relayed to the module's daemon over a pipe
 * client of the open's own: a request message (u32 control code, u32 output room, the input) and
 * its answer message (i32 OS error, u32 bytes returned, the output), as on the daemon's pipe. */
#include "driver.h"

enum { HeaderBytes = 8, MaxInput = 4096, MaxOutput = 65536, BusyRetries = 50 };

/* The driver wait would hold Wine's one dispatch thread, and with it every other request, until
 * the wait ends: it is refused. */
#define WAIT_REQUEST 0x0022FC00u

/* The NTSTATUS that RtlNtStatusToDosError turns back into the Windows error code: the caller's
 * GetLastError() is then the daemon's OS error. */
#define STATUS_FROM_OS_ERROR(error) ((NTSTATUS)(0xC0070000u | (ULONG)(error)))

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* A client end of the pipe, in message read mode. The daemon makes a new instance of the pipe
 * after each connection: a moment when none listens is waited out, briefly. */
static NTSTATUS OpenPipe(UNICODE_STRING *name, HANDLE *pipe) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  IO_STATUS_BLOCK io;
  NTSTATUS status;
  for (int attempt = 0;; ++attempt) {
    status = ZwCreateFile(pipe, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, NULL, 0, 0, FILE_OPEN,
                          FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
    if ((status != STATUS_PIPE_NOT_AVAILABLE && status != STATUS_PIPE_BUSY) || attempt == BusyRetries) break;
    LARGE_INTEGER pause = {.QuadPart = -10 * 1000 * 10}; /* 10 ms */
    KeDelayExecutionThread(KernelMode, FALSE, &pause);
  }
  if (!NT_SUCCESS(status)) return status;
  TiktalPipeMode mode = {TIKTAL_PIPE_MESSAGE_MODE, TIKTAL_PIPE_QUEUE_OPERATION};
  status = ZwSetInformationFile(*pipe, &io, &mode, sizeof mode, FilePipeInformation);
  if (!NT_SUCCESS(status)) ZwClose(*pipe);
  return status;
}

NTSTATUS NTAPI RelayCreate(PDEVICE_OBJECT device, PIRP irp) {
  ModuleDevice *module = device->DeviceExtension;
  HANDLE pipe;
  NTSTATUS status = OpenPipe(&module->pipe, &pipe);
  if (NT_SUCCESS(status)) IoGetCurrentIrpStackLocation(irp)->FileObject->FsContext = pipe;
  return Complete(irp, status, 0);
}

NTSTATUS NTAPI RelayClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
  if (file && file->FsContext) {
    ZwClose(file->FsContext);
    file->FsContext = NULL;
  }
  return Complete(irp, STATUS_SUCCESS, 0);
}

/* Reads what is left of an answer longer than was asked for, so that the next answer starts a
 * message. */
static void Drain(HANDLE pipe, UCHAR *room, ULONG size) {
  IO_STATUS_BLOCK io;
  while (ZwReadFile(pipe, NULL, NULL, NULL, &io, room, size, NULL, NULL) == STATUS_BUFFER_OVERFLOW) continue;
}

/* One request and its answer; message has room for the header and the larger of input and output. */
static NTSTATUS Relay(HANDLE pipe, ULONG code, UCHAR *buffer, ULONG input, ULONG output, UCHAR *message,
                      ULONG *returned) {
  ULONG header[2] = {code, output};
  RtlCopyMemory(message, header, HeaderBytes);
  RtlCopyMemory(message + HeaderBytes, buffer, input);
  IO_STATUS_BLOCK io;
  NTSTATUS status = ZwWriteFile(pipe, NULL, NULL, NULL, &io, message, HeaderBytes + input, NULL, NULL);
  if (!NT_SUCCESS(status)) return status;
  status = ZwReadFile(pipe, NULL, NULL, NULL, &io, message, HeaderBytes + output, NULL, NULL);
  if (status == STATUS_BUFFER_OVERFLOW) {
    Drain(pipe, message, HeaderBytes + output);
    return STATUS_INVALID_NETWORK_RESPONSE;
  }
  if (!NT_SUCCESS(status)) return status;
  LONG error;
  ULONG bytes;
  RtlCopyMemory(&error, message, sizeof error);
  RtlCopyMemory(&bytes, message + sizeof error, sizeof bytes);
  if (io.Information < HeaderBytes || io.Information > HeaderBytes + output || bytes != io.Information - HeaderBytes ||
      error < 0 || error > 0xFFFF)
    return STATUS_INVALID_NETWORK_RESPONSE;
  RtlCopyMemory(buffer, message + HeaderBytes, bytes);
  *returned = bytes;
  return error ? STATUS_FROM_OS_ERROR(error) : STATUS_SUCCESS;
}

NTSTATUS NTAPI RelayDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  HANDLE pipe = stack->FileObject ? stack->FileObject->FsContext : NULL;
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG input = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG output = stack->Parameters.DeviceIoControl.OutputBufferLength;
  if (code == WAIT_REQUEST) return Complete(irp, STATUS_NOT_SUPPORTED, 0);
  if (!pipe || (code & 3) != METHOD_BUFFERED || input > MaxInput || output > MaxOutput)
    return Complete(irp, STATUS_INVALID_PARAMETER, 0);
  UCHAR *message = ExAllocatePoolWithTag(NonPagedPool, HeaderBytes + (input > output ? input : output), TIKTAL_SIM_TAG);
  if (!message) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  ULONG returned = 0;
  NTSTATUS status = Relay(pipe, code, irp->AssociatedIrp.SystemBuffer, input, output, message, &returned);
  ExFreePoolWithTag(message, TIKTAL_SIM_TAG);
  return Complete(irp, status, returned);
}
