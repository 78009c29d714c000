// The main dialog: it holds the fusing settings in its boxes and is the face
// of the fusing run (src/engine/fusing_run.h) that START begins: it gives the
// run its settings, its images and its card (the card's disk reached through
// src/device), and shows what the run tells in its boxes. Its operations are
// defined in src/ui, one file per concern.
#pragma once

#include "device/file_image.h"
#include "device/rootfs_maps.h"
#include "engine/card_area.h"
#include "engine/card_layout.h"
#include "engine/fusing_run.h"
#include "engine/run_card.h"
#include "engine/run_observer.h"
#include "engine/run_plan.h"
#include "engine/transfer_buffers.h"
#include "platform/classlib/afx.h"
#include "platform/storage/card_session.h"
#include "resource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Takes every waiting message off the thread's queue and handles it.
void PumpMessages();

class CVEXODlg : public CDialog, public engine::RunCard, public engine::RunObserver {
public:
    explicit CVEXODlg(CWnd* parent = nullptr);
    ~CVEXODlg() override = default;

    enum { IDD = IDD_VEXO_DIALOG };

    // Fusing settings, in declaration order.
    HICON m_hIcon;
    int m_nDriveIndex;
    CString m_strDriveSize;
    DWORD m_nTotalSectors;
    DWORD m_nStartSector;
    CComboBox m_cbDrive;
    int m_nDiskNumber;
    CString m_strBlFrom;
    CString m_strBlTo;
    CString m_strBlDrive;
    CString m_strKernelFrom;
    CString m_strKernelTo;
    CString m_strKernelDrive;
    DWORD m_nRootfsStartSector;
    CString m_strProgress;
    CString m_strCramfsFrom;
    CString m_strCramfsTo;
    CString m_strCramfsDrive;
    CFile m_fileBootloader;
    CFile m_fileKernel;
    CFile m_fileCramfs;
    CFile m_fileRootfs;
    // The image files as a run reads them.
    device::FileImage m_bootloaderImage{m_fileBootloader};
    device::FileImage m_kernelImage{m_fileKernel};
    device::FileImage m_rootfsImage{m_fileRootfs};
    // The root file system is written by the bmap beside its image, and an
    // Android sparse image expanded, as the command line does by default.
    device::RootfsMaps m_rootfsMaps;
    CString m_strBootloaderPath;
    CString m_strKernelPath;
    CString m_strCramfsPath;
    CString m_strRootfsPath;
    DWORD m_nBootloaderPartSize;
    DWORD m_nKernelPartSize;
    DWORD m_nRootfsPartSize;
    DWORD m_nBootloaderUnit;
    DWORD m_nKernelUnit;
    DWORD m_nRootfsUnit;
    CComboBox m_cbBootloaderUnit;
    CComboBox m_cbKernelUnit;
    CComboBox m_cbRootfsUnit;
    CComboBox m_cbSramSize;
    CComboBox m_cbEfuseSize;
    DWORD m_nBl1Size;
    DWORD m_nEfuseSize;
    DWORD m_nSdhcReserve;
    CButton m_chkSdhc;
    CEdit m_editProgress;
    // The card session of the run under way (src/ui/start_button.cpp): its
    // one open of the card serves the drive check and every transfer, and
    // it writes nowhere but inside the run's plan. Null between runs, when
    // the drive check opens the card on its own.
    platform::storage::CardSession* m_pCardSession = nullptr;
    // The share of a compressed image's count last shown; -1 when none is
    // under way. The title shows it, and is this again when it ends.
    int m_nCountShown = -1;
    CString m_strTitleBeforeCount;

    // Settings (src/ui/settings_defaults.cpp, partition_sizes_check.cpp).
    void ResetSettings();
    int CheckPartitionSizes();
    // The settings a run takes from the members now (src/ui/dialog_run.cpp).
    engine::RunSettings Settings() const;
    // A run of the engine on these settings, images, card and boxes.
    engine::FusingRun MakeRun();
    // The plan of a run from the settings, the card and the image files open
    // now; with `only`, of that step's image alone.
    engine::RunPlan PlanRun(std::optional<engine::ImageStep> only = std::nullopt);

    // Card access (src/ui/drive_check.cpp, sector_transfer.cpp).
    int CheckDrive();
    // Why the card access refused the card checked last, as the system
    // said it (src/ui/access_reasons.h).
    std::vector<std::u16string> m_accessReasons;
    int RefuseUnknownCard(const char16_t* message);
    int UpdateDriveIndex();
    int GetDiskNumber(char letter);
    int GetDiskSectors();
    // Whether a run's plan may count on writing `sectors` sectors from
    // `first`: not disk 0, and nothing the run leaves in place uses them
    // (src/ui/sector_transfer.cpp). A check of a fused card, which
    // writes nothing, answers yes.
    bool MayWriteArea(std::uint32_t first, std::uint64_t sectors) override;
    int WriteSectors(DWORD sector, DWORD count, const BYTE* buffer);
    int ReadSectors(DWORD sector, DWORD count, BYTE* buffer);
    // Where the image steps put each area of the plan on the card and read
    // it back (count sectors from its first one): a run writes and reads the
    // card (src/ui/area_transfer.cpp); a dry run, or a check of a card
    // fused earlier, takes the areas instead and writes nothing.
    int WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) override;
    int ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) override;
    void HoldPlan(const engine::RunPlan* plan) override;
    // False for a plan or a check: START then neither unmounts the card's
    // file systems nor asks for the right to write it.
    bool WritesCard() const override { return true; }

    // What a run tells the dialog (src/ui/run_boxes.cpp): message boxes, the
    // settings taken in from the boxes, the ranges and the progress shown.
    engine::Answer Tell(const std::u16string& text, const std::u16string& caption, engine::Buttons buttons) override;
    engine::RunSettings SettingsAsTyped() override;
    void ShowRange(engine::ImageStep step, const std::u16string& from, const std::u16string& to) override;
    void StepStartsAt(std::uint32_t sector) override { m_nStartSector = sector; }
    void StepDone() override;
    void ShowProgress(const std::u16string& text) override;
    void Diagnostic(const std::u16string& text) override;
    void RefusedBecause(const std::string& why) override;
    void RunDone() override;
    // A compressed image that does not record its length is counted before
    // it is used, unpacked once whole (src/ui/image_count.cpp): the title
    // shows the share counted, the progress box stays empty.
    void ShowImageCount(const std::u16string& path, int percent) override;

    // Image steps, each a run of its own (src/ui/dialog_run.cpp).
    int FuseBootloader();
    void MakeBl1Checksum(BYTE* buffer);
    int FuseKernel();
    int FuseRootfs();

    // Handlers (src/ui).
    // START's notification: takes every box in, then runs OnBnClickedStart,
    // the fusing run (src/ui/start_button.cpp).
    void OnStartPressed();
    void OnBnClickedStart();
    bool PutBackInterruptedProbe(platform::storage::CardSession& card,
                                 const std::vector<platform::storage::WriteRange>& planned);
    void OnCbnSelchangeDrive();
    void OnBnClickedBrowseBootloader();
    void OnBnClickedBrowseKernel();
    void OnBnClickedBrowseCramfs();
    void OnBnClickedBrowseRootfs();
    void OnCbnSelchangeBootloaderUnit();
    void OnCbnSelchangeKernelUnit();
    void OnCbnSelchangeRootfsUnit();
    void OnCbnSelchangeSramSize();
    void OnCbnSelchangeEfuseSize();
    void OnEnKillfocusRootfsStartSector();
    void OnEnKillfocusBootloaderPartSize();
    void OnEnKillfocusKernelPartSize();
    void OnEnKillfocusRootfsPartSize();
    void OnBnClickedSave();
    void OnBnClickedLoad();
    void OnBnClickedSdhc();

    // Window-level behaviour (src/ui).
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
