#pragma once
// The parts of a rule's summary mail that are built from its transfer queue.
#include <cstdint>
#include <string>

#include "engine/runner/ThreadCBCB.h"

// "ftp://", "ftps://" or "sftp://" for a profile's protocol_type.
std::string MailScheme(int32_t protocol_type);
// Replaces the first "%list%" of `body` by the block of the queue's transfers: two line breaks,
// one line per download or upload ("Download. Source: " + address + remote path + " , Destination: "
// + local path, or the other way round for an upload), two line breaks. `address` is scheme, host
// and port.
void InsertTransferList(std::string& body, const TransferQueue& queue, const std::string& address);
// Replaces the first "%list_file_name%" by the block of "Download. File name: " / "Upload. File
// name: " lines with each local file's name.
void InsertFileNameList(std::string& body, const TransferQueue& queue);
