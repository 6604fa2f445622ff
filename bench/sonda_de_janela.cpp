// Preloaded into a Qt program by the benchmark (LD_PRELOAD). Prints "SONDA-JANELA <ns>" (the
// system's monotonic clock) at the program's first window exposed or, with SONDA_CLASSE set, once
// the first widget of that class has been painted; the benchmark compares that instant with the
// one at which it started the program. The process then ends at once, unless SONDA_OCIOSO is
// "<settle s>,<measure s>[,minimizada|,minima]": then it lets the program run that long (its
// windows minimized first with "minimizada", brought to 960 × 640 with "minima", else to
// 1200 × 800), counts what the program's own event loop does in the measured stretch (timer
// events by receiver, running animations, CPU time, context switches of all its threads) and
// prints "SONDA-OCIOSO <json>" before it ends.
#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 agoraNs(clockid_t relogio) {
    timespec ts{};
    clock_gettime(relogio, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Voluntary and involuntary context switches of the process, all its threads (ended ones too):
// each is one time a thread stopped running, so, on an idle program, about one per wake-up.
qint64 trocasDeContexto() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_nvcsw + uso.ru_nivcsw;
}

// "Class" or "Class 'name'", with the parents' classes up to a window: enough to find the
// code that owns a timer.
QString descrever(const QObject* o) {
    QStringList partes;
    for (int i = 0; o && i < 4; ++i, o = o->parent()) {
        QString p = QString::fromLatin1(o->metaObject()->className());
        if (!o->objectName().isEmpty())
            p += u" '"_s + o->objectName() + u'\'';
        if (const auto* t = qobject_cast<const QTimer*>(o))
            p += u" (%1 ms)"_s.arg(t->interval());
        partes << p;
    }
    return partes.join(u" < "_s);
}

class SondaDeJanela : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (m_medindo && evento->type() == QEvent::Timer && alvo != this)
            m_timers[descrever(alvo)] += 1;
        if (m_medindo && evento->type() == QEvent::Paint) {
            qint64 area = 0;
            for (const QRect& r : static_cast<QPaintEvent*>(evento)->region())
                area += qint64(r.width()) * r.height();
            QString nome = QString::fromLatin1(alvo->metaObject()->className());
            if (!alvo->objectName().isEmpty())
                nome += u" '"_s + alvo->objectName() + u'\'';
            m_pintura[nome] += area;
        }
        if (m_carimbado)
            return false;
        if (m_classe.isEmpty()) {
            const auto* janela = qobject_cast<QWindow*>(alvo);
            if (evento->type() == QEvent::Expose && janela && janela->isExposed())
                carimbar();
        } else if (evento->type() == QEvent::Paint && alvo->inherits(m_classe.constData())) {
            // Stamped once this paint and the rest of its frame are done.
            m_carimbado = true;
            QMetaObject::invokeMethod(this, &SondaDeJanela::carimbar, Qt::QueuedConnection);
        }
        return false;
    }

    void timerEvent(QTimerEvent*) override {
        if (!m_medindo) {
            m_medindo = true;
            m_cpu0 = agoraNs(CLOCK_PROCESS_CPUTIME_ID);
            m_parede0 = agoraNs(CLOCK_MONOTONIC);
            m_trocas0 = trocasDeContexto();
            killTimer(m_timer);
            m_timer = startTimer(m_medida * 1000);
            return;
        }
        relatar();
    }

private:
    void carimbar() {
        m_carimbado = true;
        std::printf("SONDA-JANELA %lld\n", static_cast<long long>(agoraNs(CLOCK_MONOTONIC)));
        std::fflush(stdout);
        const QList<QByteArray> ocioso = qgetenv("SONDA_OCIOSO").split(',');
        if (ocioso.size() < 2)
            ::_exit(0);
        m_medida = ocioso[1].toInt();
        const QByteArray modo = ocioso.size() > 2 ? ocioso[2] : QByteArray();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (modo == "minimizada")
                w->showMinimized();
            else if (modo == "minima")
                w->resize(960, 640);
            else
                // The size the case names: the main window bounds its own by the screen's free
                // area, which the offscreen platform makes smaller.
                w->resize(1200, 800);
        }
        m_timer = startTimer(ocioso[0].toInt() * 1000);
    }

    void relatar() {
        const double minutos = (agoraNs(CLOCK_MONOTONIC) - m_parede0) / 60e9;
        QJsonObject timers;
        int total = 0;
        for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
            timers.insert(it.key(), it.value() / minutos);
            total += it.value();
        }
        // The widgets that painted the most, in megapixels a minute: what the loop redraws.
        QList<std::pair<qint64, QString>> pintados;
        for (auto it = m_pintura.cbegin(); it != m_pintura.cend(); ++it)
            pintados.append({it.value(), it.key()});
        std::sort(pintados.rbegin(), pintados.rend());
        QJsonObject pintura;
        for (qsizetype i = 0; i < std::min<qsizetype>(8, pintados.size()); ++i)
            pintura.insert(pintados[i].second, pintados[i].first / 1e6 / minutos);
        QJsonArray animacoes;
        for (QWidget* w : QApplication::allWidgets())
            for (const QAbstractAnimation* a :
                 w->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
                if (a->state() == QAbstractAnimation::Running)
                    animacoes << descrever(a) + (w->isVisible() ? u""_s : u" [hidden]"_s);
        // The app's slow loops keep their own timer: they say through a property that they step.
        for (QWidget* w : QApplication::allWidgets())
            for (const QObject* o : w->children())
                if (!o->isWidgetType() && o->property("rodando").toBool())
                    animacoes << descrever(o) + (w->isVisible() ? u""_s : u" [hidden]"_s);
        const QJsonObject r{
            {u"minutos"_s, minutos},
            {u"cpu_ms_por_minuto"_s, (agoraNs(CLOCK_PROCESS_CPUTIME_ID) - m_cpu0) / 1e6 / minutos},
            {u"trocas_por_minuto"_s, (trocasDeContexto() - m_trocas0) / minutos},
            {u"timers_por_minuto"_s, total / minutos},
            {u"timers"_s, timers},
            {u"animacoes"_s, animacoes},
            {u"pintura_mpx_por_minuto"_s, pintura}};
        std::printf("SONDA-OCIOSO %s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).data());
        std::fflush(stdout);
        ::_exit(0);
    }

    const QByteArray m_classe = qgetenv("SONDA_CLASSE");
    bool m_carimbado = false;
    bool m_medindo = false;
    int m_timer = 0;
    int m_medida = 0;
    qint64 m_cpu0 = 0;
    qint64 m_parede0 = 0;
    qint64 m_trocas0 = 0;
    QHash<QString, int> m_timers;
    QHash<QString, qint64> m_pintura;
};

void instalarSonda() {
    QCoreApplication::instance()->installEventFilter(
        new SondaDeJanela(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(instalarSonda)
