/*
 * Translates the appearance choice to and from its stored name and hands out the two colour
 * palettes. Both name functions go through one table, so writing and reading share the same
 * spellings. Each palette is filled in once by CoresConstantes, on first use, and then returned by
 * reference, which keeps its address fixed for holders that compare addresses.
 */
#include "nucleo/cores.h"

#include "base/nomes.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const TabelaDeNomes<Aparencia>& nomes() {
    static const TabelaDeNomes<Aparencia> tabela{{Aparencia::escuro, u"escuro"_s},
                                                 {Aparencia::claro, u"claro"_s},
                                                 {Aparencia::sistema, u"sistema"_s}};
    return tabela;
}

// QColor's own constructor from a QRgb ignores the alpha byte, so the value goes through fromRgba:
// 0x2419D3A2 keeps its alpha of 0x24, 36 of 255, or about 14% opaque.
QColor argb(QRgb valor) {
    return QColor::fromRgba(valor);
}

} // namespace

QString nomeDaAparencia(Aparencia aparencia) {
    return nomes().nome(aparencia);
}

std::optional<Aparencia> aparenciaDeNome(const QString& nome) {
    return nomes().valor(nome);
}

// The one place allowed to build a palette.
struct CoresConstantes {
    static Cores escuras() {
        Cores c;
        c.fundo = argb(0xFF06070B);
        c.fundoElevado = argb(0xFF0C0E15);
        c.superficie = argb(0xFF11141D);
        c.superficieAlta = argb(0xFF151926);
        c.texto = argb(0xFFF2F4F8);
        c.texto2 = argb(0xFF9CA4B6);
        c.texto3 = argb(0xFF6B7386);
        c.linha = argb(0xFF222736);
        c.linhaForte = argb(0xFF333A4D);
        c.tinta = argb(0xFFF2F4F8);
        c.sobreTinta = argb(0xFF0E1220);
        c.verde = argb(0xFF3BE0B4);
        c.verdeSuave = argb(0x2419D3A2);
        c.ambar = argb(0xFFF5B84B);
        c.ambarSuave = argb(0x24F5B84B);
        c.vermelho = argb(0xFFFF7A7F);
        c.vermelhoSuave = argb(0x21FF5A5F);
        c.azul = argb(0xFF6FA3FF);
        c.azulSuave = argb(0x216FA3FF);
        c.destaque = argb(0xFF6FA3FF);
        c.escuro = true;
        return c;
    }
    static Cores claras() {
        Cores c;
        c.fundo = argb(0xFFFBFBFD);
        c.fundoElevado = argb(0xFFF3F4F8);
        c.superficie = argb(0xFFFFFFFF);
        c.superficieAlta = argb(0xFFF7F8FB);
        c.texto = argb(0xFF0E1220);
        c.texto2 = argb(0xFF5A6275);
        c.texto3 = argb(0xFF8A92A4);
        c.linha = argb(0xFFE3E6EE);
        c.linhaForte = argb(0xFFCFD4DF);
        c.tinta = argb(0xFF0E1220);
        c.sobreTinta = argb(0xFFFFFFFF);
        c.verde = argb(0xFF0E9F76);
        c.verdeSuave = argb(0x1F19D3A2);
        c.ambar = argb(0xFFB7791F);
        c.ambarSuave = argb(0x24F5AA28);
        c.vermelho = argb(0xFFD23A3A);
        c.vermelhoSuave = argb(0x1AE5484D);
        c.azul = argb(0xFF2F7BFF);
        c.azulSuave = argb(0x1A2F7BFF);
        c.destaque = argb(0xFF2F7BFF);
        c.escuro = false;
        return c;
    }
};

const Cores& Cores::escuras() {
    // A function-local static is built on the first call, and a concurrent first call waits for
    // it, so each caller gets the address of the same finished object.
    static const Cores c = CoresConstantes::escuras();
    return c;
}

const Cores& Cores::claras() {
    static const Cores c = CoresConstantes::claras();
    return c;
}

const Cores& Cores::de(Aparencia aparencia, bool desktopClaro) {
    switch (aparencia) {
    case Aparencia::claro:
        return claras();
    case Aparencia::escuro:
        return escuras();
    // Leaves the switch so that the desktop's scheme decides below; the two explicit choices
    // return before desktopClaro is looked at.
    case Aparencia::sistema:
        break;
    }
    return desktopClaro ? claras() : escuras();
}
