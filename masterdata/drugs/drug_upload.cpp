/*
 * Sends page-by-page synchronisation requests for the drug catalogue to an online service and
 * shows the user why one failed. SyncDrugCatalogue asks first, then loops over UploadProductPage,
 * which goes through ConsultService to CallConsultationApi. Errors travel up that chain as
 * exceptions as far as ConsultService, which turns them into a message and false, so its callers
 * just stop. Parameters travel in the query; a POST has an empty body.
 */
#include "masterdata/drugs/drug_upload.h"

#include "core/dm.h"
#include "platform/net/http.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QUrlQuery>

#include <stdexcept>

namespace lumora::masterdata {

namespace {

const QString kHintCaption = QStringLiteral("提示：");
// Read at each request, so a new value applies from the next call on.
int g_timeoutMs = kConsultationTimeoutMs;

void showFailure(QWidget *window, const QString &reason)
{
    core::ShowMsgBoxWithReason(window, QStringLiteral("操作失败，"), reason, kHintCaption,
                               core::MB_OK | core::MB_ICONWARNING);
}

} // namespace

QString ConsultationServiceUrl()
{
    QString url;
    if (core::FormDM && core::FormDM->DefaultIni)
        url = core::FormDM->DefaultIni->ReadString(QStringLiteral("Public"), QStringLiteral("ToviqueUrl"), QString()).trimmed();
    if (url.isEmpty())
        core::ServiceSiteUrl(QStringLiteral("ip"), url);
    // The caller appends a path starting with a slash, so "host//" must become "host". An address
    // of slashes alone ends up empty and counts as not configured.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void SetConsultationTimeout(int timeoutMs)
{
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kConsultationTimeoutMs;
}

void CallConsultationApi(const QString &method, const QUrlQuery &query, QString &reply, bool post)
{
    const QString base = ConsultationServiceUrl();
    if (base.isEmpty())
        throw std::runtime_error(QStringLiteral("未设置在线服务地址").toStdString());
    const QString url = base + QStringLiteral("/api/tovique/") + method + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    if (post)
        core::HttpPostUtf8(url, QString(), reply, g_timeoutMs);
    else
        core::HttpGetUtf8(url, reply, g_timeoutMs);
}

bool ConsultService(QWidget *window, const QString &method, QUrlQuery query, bool post, QJsonObject &answer)
{
    query.addQueryItem(QStringLiteral("company_id"), core::Settings().ServiceAppId);
    QString reply;
    try {
        CallConsultationApi(method, query, reply, post);
    } catch (const std::exception &e) {
        showFailure(window, QString::fromUtf8(e.what()));
        return false;
    }
    QString error;
    const QJsonObject object = net::parseJsonObject(reply.toUtf8(), &error);
    if (!error.isEmpty()) {
        showFailure(window, error);
        return false;
    }
    // Going through QVariant accepts 1 as well as "1"; a missing or non-numeric retcode reads as 0
    // and is therefore a refusal.
    if (object.value(QStringLiteral("retcode")).toVariant().toInt() == 0) {
        showFailure(window, object.value(QStringLiteral("retmsg")).toVariant().toString());
        return false;
    }
    // Assigned on success only, so after a failure the caller's object is unchanged.
    answer = object;
    return true;
}

bool UploadProductPage(QWidget *window, int page, int pageSize, int &total)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("curPage"), QString::number(page));
    query.addQueryItem(QStringLiteral("pageSize"), QString::number(pageSize));
    QJsonObject answer;
    // The catalogue goes by POST, as the service takes it.
    if (!ConsultService(window, QStringLiteral("UploadProduct"), query, true, answer))
        return false;
    // A missing retval gives 0, which ends the caller's loop after this page.
    total = answer.value(QStringLiteral("retval")).toVariant().toInt();
    return true;
}

bool SyncDrugCatalogue(QWidget *window)
{
    if (core::ShowMsgBox(window, QStringLiteral("您确信要同步药品资料至\"Tovique\"软件中吗?"), kHintCaption,
                         core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
        != core::IDYES)
        return false;
    int total = 0;
    // No condition here: the total is known only from an answer, so page 0 is always requested.
    for (int page = 0;;) {
        if (!UploadProductPage(window, page, kUploadPageSize, total))
            return false;
        QCoreApplication::processEvents();
        ++page;
        // With a total of 120, pages 0, 1 and 2 go, since 100 is below 120 and 150 is not. The
        // 64-bit product cannot overflow.
        if (qint64(page) * kUploadPageSize >= total)
            break;
    }
    core::ShowMsgBox(window, QStringLiteral("同步完成！"), kHintCaption, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

} // namespace lumora::masterdata
