// The plan a run holds on the dialog while it lasts, however it ends (a
// file error raised by an image file object leaves the run too): the steps
// write its areas, and WriteSectors writes nothing outside them meanwhile.
#pragma once

#include "engine/run_plan.h"
#include "ui/VEXODlg.h"

#include <optional>

namespace engine {

class RunPlanHold {
public:
    RunPlanHold(CVEXODlg& dialog, RunPlan plan) : m_dialog(dialog) { m_dialog.m_runPlan = std::move(plan); }
    RunPlanHold(const RunPlanHold&) = delete;
    RunPlanHold& operator=(const RunPlanHold&) = delete;
    ~RunPlanHold() { m_dialog.m_runPlan.reset(); }

private:
    CVEXODlg& m_dialog;
};

// A step's part of the plan of the run under way. A step called on its own,
// outside a run, plans itself alone from the settings as typed and holds
// that plan in `own` for as long as it works.
inline const StepPlan& PlanOfStep(CVEXODlg& dialog, ImageStep step, std::optional<RunPlanHold>& own) {
    if (!dialog.m_runPlan) {
        dialog.UpdateData(TRUE);  // a box the exchange refuses keeps its member's value
        own.emplace(dialog, dialog.PlanRun(step));
    }
    return *dialog.m_runPlan->Find(step);
}

} // namespace engine
