#pragma once
// Test support for the stand-in driver under Wine: installs it as the
// `VelmoraDriver` kernel-driver service, sends it the test-only commands and
// reads back what it recorded. Failures throw StandInError.
#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "testbed/driver/StandInRecord.h"

namespace velm::standin {

// A failed step, with the Win32 error code behind it (0 when there is none).
class StandInError : public std::runtime_error {
 public:
  StandInError(const std::string& what, uint32_t code);
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// The driver image, searched in this order: the VELM_STANDIN_SYS environment
// variable (Windows or Unix path), VelmoraStandIn.sys beside the running
// program, then the build tree's bin/VelmoraStandIn.sys.
std::wstring FindDriverImage();

// Service steps, one by one (standinctl uses them so).
void InstallDriver(const std::wstring& imagePath);  // replaces a leftover entry
void StartDriver();                                 // waits until running
void StopDriver();                                  // waits until stopped; fine when absent
void RemoveDriver();                                // stops, deletes, waits until gone
bool DriverInstalled();

// Test-only commands, sent on \\.\VelmoraStandIn; never recorded.
void Reset();  // forget every setting (DenyOpens included), delete the record file
void RefuseNext(uint32_t count, uint32_t status = kStatusInvalidDeviceRequest);
void SetGiveData(std::span<const uint8_t> bytes);  // at most 8 bytes

// While on, every open of \\.\Velmora fails with ERROR_ACCESS_DENIED (5)
// and never reaches the driver, so it leaves no record entry. Done on the
// Wine side (see DenyMarkerPath): under Wine a driver cannot refuse an open.
// Needs WINEPREFIX in the environment, as every program of a test run has.
void DenyOpens(bool deny);

// The record file as it is now; no file means no entries.
ParsedRecord ReadRecordFile();
// The same, throwing on a damaged file.
std::vector<RecordEntry> ReadRecord();
// Reads until at least `count` entries are there. Closes reach the driver
// after CloseHandle has returned, so a test waits for them this way.
std::vector<RecordEntry> WaitForRecord(size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Installed and running for the object's life: the constructor installs,
// starts and resets (record deleted); the destructor lets opens through
// again, stops and deletes the service, and never throws.
class DriverStandIn {
 public:
  explicit DriverStandIn(std::wstring imagePath = FindDriverImage());
  ~DriverStandIn();
  DriverStandIn(const DriverStandIn&) = delete;
  DriverStandIn& operator=(const DriverStandIn&) = delete;

  const std::wstring& ImagePath() const { return imagePath_; }
  void Start() const { StartDriver(); }
  void Stop() const { StopDriver(); }

  void Reset() const { standin::Reset(); }
  void RefuseNext(uint32_t count, uint32_t status = kStatusInvalidDeviceRequest) const {
    standin::RefuseNext(count, status);
  }
  void DenyOpens(bool deny) const { standin::DenyOpens(deny); }
  void SetGiveData(std::span<const uint8_t> bytes) const { standin::SetGiveData(bytes); }
  std::vector<RecordEntry> ReadRecord() const { return standin::ReadRecord(); }

 private:
  std::wstring imagePath_;
};

}  // namespace velm::standin
