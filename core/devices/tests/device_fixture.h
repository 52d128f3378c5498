/*
 * Gives a device test a temporary home folder and a data module whose settings file lies in it.
 * SetUp saves LUMORA_HOME, Settings() and FormDM before they are replaced, and TearDown puts them
 * back.
 */
#pragma once

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumora::core {

// A program folder of its own with Default.ini and the data module holding it; no database,
// since the devices read only settings.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldHome = qgetenv("LUMORA_HOME");
        qputenv("LUMORA_HOME", m_dir.path().toLocal8Bit());
        m_oldSettings = Settings();
        m_dm = std::make_unique<TFormDM>();
        m_dm->DefaultIni = std::make_unique<ini::IniFile>(m_dir.filePath(QStringLiteral("Default.ini")));
        m_previousDm = FormDM;
        FormDM = m_dm.get();
    }

    void TearDown() override
    {
        // Moved back first, because the module's destructor clears FormDM if it still points at
        // that module.
        FormDM = m_previousDm;
        m_dm.reset();
        Settings() = m_oldSettings;
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing.
        if (m_oldHome.isNull())
            qunsetenv("LUMORA_HOME");
        else
            qputenv("LUMORA_HOME", m_oldHome);
    }

    void setPublic(const QString &key, const QString &value)
    {
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), key, value);
    }

    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    SettingsVars m_oldSettings;
    std::unique_ptr<TFormDM> m_dm;
    TFormDM *m_previousDm = nullptr;
};

} // namespace lumora::core
