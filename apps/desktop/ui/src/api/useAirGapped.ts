import { useEffect, useState } from "react";
import { invoke } from "../shell";

export interface AirGappedInfo {
  isAirGapped: boolean;
  allowedHosts: string[];
  loading: boolean;
}

/** Asks both air-gapped queries once per mount; any failure reads as not air-gapped. */
export function useAirGapped(): AirGappedInfo {
  const [info, setInfo] = useState<AirGappedInfo>({ isAirGapped: false, allowedHosts: [], loading: true });

  useEffect(() => {
    let active = true;
    Promise.all([
      invoke<boolean>("air_gapped_is_active", {}),
      invoke<string[]>("air_gapped_allowed_hosts", {}),
    ]).then(
      ([isAirGapped, allowedHosts]) => {
        if (active) setInfo({ isAirGapped: isAirGapped === true, allowedHosts: allowedHosts ?? [], loading: false });
      },
      (error: unknown) => {
        console.warn("useAirGapped: shell invoke failed; falling back to not air-gapped", error);
        if (active) setInfo({ isAirGapped: false, allowedHosts: [], loading: false });
      },
    );
    return () => {
      active = false;
    };
  }, []);

  return info;
}
