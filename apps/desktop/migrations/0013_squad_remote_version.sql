-- Cloud sync: the last remote version (Lamport clock, then device id) this device
-- applied from the service or delivered to it, per squad, so that an older pulled
-- state never lands over a newer one. NULL until the squad first syncs.
ALTER TABLE squad ADD COLUMN remote_lamport_clock INTEGER DEFAULT NULL;
ALTER TABLE squad ADD COLUMN remote_device_id TEXT DEFAULT NULL;
