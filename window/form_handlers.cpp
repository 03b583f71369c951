/*
 * Writes to the window's controls through the FormControls pointers, which must all be bound
 * before these functions run, as none is checked for null. ApplyStatusDisplay carries out a
 * finished plan: first the model's limits and enabled states, if the plan has a model, then the
 * captions, and last the list selections and the force position.
 */
#include "window/form_handlers.h"

#include "exchange/status_display.h"

namespace kolt2::window {

// Overwrites whatever the six fields held, typed values included.
void TSSettingChange(const FormControls& c) {
  c.EdDOVOV_X_Offset->SetText("0.000");
  c.EdDOVOV_Y_Offset->SetText("0.000");
  c.EdTestDraw_X->SetText("100.0");
  c.EdTestDraw_Y->SetText("100.0");
  c.EdMeasure_x->SetText("100.0");
  c.EdMeasure_y->SetText("100.0");
}

void Timer3Timer(const FormControls& c) {
  c.BuUpdate->SetEnabled(true);
  c.BuConnect->SetEnabled(true);
  c.BuScale2->SetEnabled(true);
  c.BuDOVOVUpdate->SetEnabled(true);
  c.BuScale1->SetEnabled(true);
  // Stopping itself makes the timer act once for each start.
  c.Timer3->Stop();
}

void ApplyStatusDisplay(const FormControls& c, const StatusDisplayPlan& plan) {
  // Without a model, the buttons, the force maximum and the media list's enabled state stay as
  // they were.
  if (plan.model) {
    c.BuUpdate->SetEnabled(true);
    c.BuDOVOVUpdate->SetEnabled(true);
    // A lowered maximum pulls a higher position down, which runs SBForce's change handler.
    c.SBForce->SetMax(plan.model->forceMaximum);
    c.CBMedia->SetEnabled(plan.model->mediaEnabled);
    switch (plan.model->markButton) {
      case MarkButtonVisibility::Visible:
        c.BuDOVOVUpdate->SetShown(true);
        break;
      case MarkButtonVisibility::Hidden:
        c.BuDOVOVUpdate->SetShown(false);
        break;
      case MarkButtonVisibility::Unchanged:
        break;
    }
  }
  const StatusCaptions& captions = plan.captions;
  // Set after SetMax, so these captions replace whatever its change handler wrote to the same
  // labels.
  c.LaLength->SetCaption(captions.LaLength);
  c.LaWidth->SetCaption(captions.LaWidth);
  c.LaSpeed->SetCaption(captions.LaSpeed);
  c.LaForce->SetCaption(captions.LaForce);
  c.LaOffset->SetCaption(captions.LaOffset);
  c.LaAccel->SetCaption(captions.LaAccel);
  c.LaSmooth->SetCaption(captions.LaSmooth);
  c.LaUnroll->SetCaption(captions.LaUnroll);
  c.LaMedia->SetCaption(captions.LaMedia);
  c.LaXScale->SetCaption(captions.LaXScale);
  c.LaYScale->SetCaption(captions.LaYScale);
  c.LaCName->SetCaption(captions.LaCName);
  c.LaMName->SetCaption(captions.LaMName);
  c.LaVer->SetCaption(captions.LaVer);
  c.LaDate->SetCaption(captions.LaDate);
  c.LaTime->SetCaption(captions.LaTime);
  c.LaWeight->SetCaption(plan.weight.caption);
  c.CBWeight->SetItemIndex(plan.weight.index);
  c.CBAccel->SetItemIndex(plan.accelIndex);
  c.CBMedia->SetItemIndex(plan.mediaIndex);
  c.CBUnroll->SetItemIndex(plan.unrollIndex);
  c.CBSmooth->SetItemIndex(plan.smoothIndex);
  // Runs SBForce's change handler only when the position actually moves; otherwise LaForce keeps
  // the reported force set with the captions above.
  c.SBForce->SetPosition(plan.forcePosition);
  c.CBOffset->SetItemIndex(plan.offsetIndex);
}

}  // namespace kolt2::window
