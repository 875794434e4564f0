// The per-band recursion of the least-squares lattice, written once over an arithmetic `Ops`
// (scalar, SSE or AVX lanes of bands). Each translation unit instantiates it with its own Ops from
// an unnamed namespace, so a form built for a wider vector unit never stands in for another.
// Plain data only: this header is also compiled with the AVX instruction set.
#pragma once

// The lattice's state rows (M rows of B floats each) and per-band outputs.
struct LatticeRows {
  int m = 0, b = 0;
  float sqrtLambda = 0.0f;
  float *aRe, *aIm, *bRe, *bIm, *cRe, *cIm, *ebRe, *ebIm, *rotC, *rotSRe, *rotSIm, *rf, *rb;
  float *epsRe, *epsIm, *gamma;
};

// Bands first .. first + groups * width - 1, `groups` lanes of Ops::kWidth bands (1 <= groups <= 8).
// The groups go through each stage side by side: the stages of one group form a long chain of
// dependent square roots and divisions, and independent groups keep the processor busy meanwhile.
template <class Ops>
inline void LatticeBands(const LatticeRows& s, int first, int groups, const float* farRe, const float* farIm,
                         const float* nearRe, const float* nearIm) {
  using T = typename Ops::T;
  constexpr int kMaxGroups = 8;
  constexpr int w = Ops::kWidth;
  const T sql = Ops::Set(s.sqrtLambda);
  const T one = Ops::Set(1.0f);
  const T zero = Ops::Set(0.0f);

  // A rotation from error x and energy root R: a = sqrt(lambda) R, r = |(x, a)|, c = a / r, s = x / r.
  auto rotation = [&](T xr, T xi, float* rp, T& c, T& sr, T& si) {
    T a = Ops::Mul(sql, Ops::Load(rp));
    T r, inv;
    Ops::RootAndInverse(Ops::Add(Ops::Add(Ops::Mul(xr, xr), Ops::Mul(xi, xi)), Ops::Mul(a, a)), r, inv);
    c = Ops::SelectPositive(r, Ops::Mul(a, inv), one);
    sr = Ops::SelectPositive(r, Ops::Mul(xr, inv), zero);
    si = Ops::SelectPositive(r, Ops::Mul(xi, inv), zero);
    Ops::Store(rp, r);
  };
  // Applies (c, s) to state Z and error e: Z' = sqrt(lambda) Z; e <- c e - s Z'; Z <- c Z' + conj(s) e.
  auto apply = [&](T c, T sr, T si, float* zrp, float* zip, T& er, T& ei) {
    T zr = Ops::Mul(sql, Ops::Load(zrp));
    T zi = Ops::Mul(sql, Ops::Load(zip));
    T ner = Ops::Sub(Ops::Mul(c, er), Ops::Sub(Ops::Mul(sr, zr), Ops::Mul(si, zi)));
    T nei = Ops::Sub(Ops::Mul(c, ei), Ops::Add(Ops::Mul(sr, zi), Ops::Mul(si, zr)));
    Ops::Store(zrp, Ops::Add(Ops::Mul(c, zr), Ops::Add(Ops::Mul(sr, er), Ops::Mul(si, ei))));
    Ops::Store(zip, Ops::Add(Ops::Mul(c, zi), Ops::Sub(Ops::Mul(sr, ei), Ops::Mul(si, er))));
    er = ner;
    ei = nei;
  };

  if (groups > kMaxGroups) groups = kMaxGroups;
  T betaR[kMaxGroups], betaI[kMaxGroups], phiR[kMaxGroups], phiI[kMaxGroups];
  T epsR[kMaxGroups], epsI[kMaxGroups], gamma[kMaxGroups];
  for (int g = 0; g < groups; ++g) {
    const int at = first + g * w;
    betaR[g] = Ops::Load(farRe + at), betaI[g] = Ops::Load(farIm + at);
    phiR[g] = betaR[g], phiI[g] = betaI[g];
    epsR[g] = Ops::Load(nearRe + at), epsI[g] = Ops::Load(nearIm + at);
    gamma[g] = one;
  }
  for (int m = 0; m < s.m; ++m) {
    for (int g = 0; g < groups; ++g) {
      const long o = long(m) * s.b + first + g * w;
      T cb, sbr, sbi, cf, sfr, sfi;
      rotation(betaR[g], betaI[g], s.rb + o, cb, sbr, sbi);
      rotation(phiR[g], phiI[g], s.rf + o, cf, sfr, sfi);
      // Forward prediction with the backward rotation stored at the previous block.
      apply(Ops::Load(s.rotC + o), Ops::Load(s.rotSRe + o), Ops::Load(s.rotSIm + o), s.aRe + o, s.aIm + o, phiR[g],
            phiI[g]);
      // Backward prediction of the previous block's backward error.
      T bR = Ops::Load(s.ebRe + o), bI = Ops::Load(s.ebIm + o);
      apply(cf, sfr, sfi, s.bRe + o, s.bIm + o, bR, bI);
      // Joint process: the echo path coefficient of this stage.
      apply(cb, sbr, sbi, s.cRe + o, s.cIm + o, epsR[g], epsI[g]);
      gamma[g] = Ops::Mul(gamma[g], cb);
      Ops::Store(s.rotC + o, cb);
      Ops::Store(s.rotSRe + o, sbr);
      Ops::Store(s.rotSIm + o, sbi);
      Ops::Store(s.ebRe + o, betaR[g]);
      Ops::Store(s.ebIm + o, betaI[g]);
      betaR[g] = bR;
      betaI[g] = bI;
    }
  }
  // gamma is a product of cosines, each in (0, 1]: it is 0 only after an underflow, then 1 is used.
  for (int g = 0; g < groups; ++g) {
    const int at = first + g * w;
    Ops::Store(s.epsRe + at, epsR[g]);
    Ops::Store(s.epsIm + at, epsI[g]);
    Ops::Store(s.gamma + at, Ops::SelectPositive(gamma[g], gamma[g], one));
  }
}

// Bands 0..8j-1 of the lattice in lanes of eight (AVX); returns how many bands it did.
int LatticeBandsAvx(const LatticeRows& s, const float* farRe, const float* farIm, const float* nearRe,
                    const float* nearIm);
// The filter banks' table DFT (CDftTable::Transform) eight bins a lane; false, with nothing done, when
// outCount is not a multiple of 8 up to 64.
bool DftTransformAvx(const float* cosTable, const float* sinTable, int k, const float* inRe, const float* inIm,
                     float* outRe, float* outIm, int outCount);
