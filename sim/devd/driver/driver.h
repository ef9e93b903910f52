/* tiktal_sim.sys: a kernel driver that stands in for the timing module's driver under Wine. Each
 * module's device relays the requests of every open to that module's tiktal_devd.exe, over a
 * client end of the daemon's device pipe of its own. */
#ifndef TIKTAL_SIM_DRIVER_H
#define TIKTAL_SIM_DRIVER_H

#include <ddk/ntddk.h>

/* The pipe's modes, as ZwSetInformationFile takes them (FilePipeInformation). */
typedef struct TiktalPipeMode {
  ULONG ReadMode;
  ULONG CompletionMode;
} TiktalPipeMode;
#define TIKTAL_PIPE_MESSAGE_MODE 1
#define TIKTAL_PIPE_QUEUE_OPERATION 0

#define TIKTAL_SIM_TAG 0x6b74546b /* "kTtk" */

/* A module's device: its symbolic link and the kernel name of its daemon's device pipe. */
typedef struct ModuleDevice {
  UNICODE_STRING link;
  UNICODE_STRING pipe;
  BOOLEAN linked;
} ModuleDevice;

NTSTATUS NTAPI RelayCreate(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI RelayClose(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS NTAPI RelayDeviceControl(PDEVICE_OBJECT device, PIRP irp);

#endif
