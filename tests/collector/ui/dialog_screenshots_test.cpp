// Pictures of the three settings dialogs for a look at their layout:
// scripts/screenshots/dialogs.sh runs this under Xvfb with
// QUORVITANE_SCREENSHOT_DIR set; otherwise it is skipped.
#include "collector/support/Settings.h"
#include "collector/ui/GenericU2.h"
#include "collector/ui/GenericU3.h"
#include "collector/ui/IPUnit.h"
#include "fake_collect_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

namespace {

// Shows the window and then pumps events twenty times, about 200 ms in all, so that layout and
// painting settle before grab() renders the widget into the PNG.
void Save(QWidget *window, const QString &folder, const QString &name)
{
    window->show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
    const QString file = folder + "/" + name + ".png";
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
}

TEST(DialogScreenshots, Take)
{
    // Without the variable the test skips, so ordinary runs write no files.
    const QString folder = qEnvironmentVariable("QUORVITANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QUORVITANE_SCREENSHOT_DIR not set";
    ClearRegistry();
    QDir().mkpath(folder);

    TFakeCollectForm form;
    const char *labels[] = {"HR", "SpO2", "RESP", "PVC", "NBPs", "NBPd", "ST-II", "Tskin"};
    // Eight parameters with codes 1 to 8; codes 4 and 7 are then excluded under the same labels,
    // so the dialog has entries on both sides.
    for (int i = 0; i < 8; ++i)
        form.AddParameter(i + 1, labels[i]);
    form.AddExcluded(4, "PVC");
    form.AddExcluded(7, "ST-II");
    {
        TfrmSelectParams dialog;
        dialog.Selection().CopyExcluded(form.Excluded);
        dialog.SetParameterTable(&form.Parameters);
        dialog.FillParameterLists(form.Parameters);
        // Selects the second default entry so the picture shows a selected row.
        Child<QListWidget>(&dialog, "lboxDefaultParams")->item(1)->setSelected(true);
        Save(&dialog, folder, "select-parameters");
    }
    {
        TfrmSetCollectInterval dialog;
        dialog.Interval = 90;
        dialog.SetUseCentralStationSettings(false);
        Save(&dialog, folder, "collect-interval");
        // Hidden between the two pictures so that Save's show() lays out and paints the changed
        // state afresh.
        dialog.hide();
        dialog.SetUseCentralStationSettings(true);
        Save(&dialog, folder, "collect-interval-central-station");
    }
    {
        TSettings user(HKEY_CURRENT_USER);
        // Written before LoadHostSettings reads them, so the host dialog opens with an address, a
        // reduction choice and autostart filled in.
        user.WriteServerAddress(true, "10.1.2.30");
        user.WriteRegInteger("PatientIDReduction", 1);
        user.WriteRegBool("AutoStart", true);
        TfrmHost dialog;
        dialog.SetValues(LoadHostSettings(form));
        Save(&dialog, folder, "select-data-server");
        dialog.ShowAdvanced(true);
        Save(&dialog, folder, "select-data-server-advanced");
    }
}

} // namespace
