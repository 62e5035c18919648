#include "operate.h"

#include "xvbiometric.h"
#include "xvglobaldef.h"
#include "xvsensor.h"

Operate::Operate(QObject *parent)
    : QObject(parent)
{
}

Operate::~Operate() = default;

void Operate::setObjects(XvBiometric *biometric, XvSensor *sensor)
{
    pXvBiometric = biometric;
    pXvSensor = sensor;
}

// Each operation checks its own preconditions and reports its own outcome, so a failed scanner
// open still starts the algorithm and a refused release still closes the scanner.
void Operate::slotButtonOpen()
{
    XV_TRACE();
    const bool opened = pXvSensor->open();
    XV_TRACE();
    // The service learns the frame size only at start-up, and the first frame may not have been
    // taken in yet: start it at the size the open scanner reports (docs/deviations.md).
    if (opened)
        pXvBiometric->setImageSize(pXvSensor->imageWidth(), pXvSensor->imageHeight());
    pXvBiometric->init();
    XV_TRACE();
}

void Operate::slotButtonClose()
{
    XV_TRACE();
    pXvBiometric->free();
    pXvSensor->close();
    XV_TRACE();
}

void Operate::slotButtonEnroll()
{
    pXvBiometric->add();
}

void Operate::slotButtonDelete()
{
    pXvBiometric->del();
}

void Operate::slotButtonClear()
{
    pXvBiometric->clear();
}

void Operate::slotButtonVerify()
{
    pXvBiometric->verify();
}

void Operate::slotButtonIdentify()
{
    pXvBiometric->identify();
}

void Operate::slotButtonGetParam()
{
    pXvSensor->getParam();
}

void Operate::slotRecvExtractSuccess()
{
    // Tells the scanner that a template was extracted from its image.
    pXvSensor->setParam(2010, 3);
}
